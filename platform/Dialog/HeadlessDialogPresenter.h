#pragma once

// A presenter for a machine without a user interface. It writes every dialog
// to a text stream (standard error by default) and never blocks: a question
// is answered at once as dismissed, so nothing is ever confirmed without a
// person; a message box returns as soon as it is written. A message box is
// written as its text alone, as a window shows it: a label such as "Error: "
// is the caller's, part of the text.

#include <iosfwd>
#include <memory>
#include <mutex>

#include "platform/Dialog/DialogPresenter.h"

namespace Platform {

class HeadlessDialogPresenter : public DialogPresenter {
public:
    HeadlessDialogPresenter();
    // The stream must outlive the presenter and every progress it opened.
    explicit HeadlessDialogPresenter(std::ostream& out);

    void ShowMessageBox(MessageBoxStyle style, const std::string& message) override;
    std::unique_ptr<DownloadProgress> ShowDownloadProgress(const std::string& title) override;

protected:
    QuestionAnswer PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal) override;

private:
    class Progress;

    std::ostream& m_out;
    // Shared with open progress objects; keeps lines of different threads apart.
    std::shared_ptr<std::mutex> m_outMutex;
};

}  // namespace Platform
