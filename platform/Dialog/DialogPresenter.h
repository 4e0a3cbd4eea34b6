#pragma once

// The way the program puts dialogs in front of the user: question dialogs
// answered by pressing one of their buttons, modal message boxes and a
// download progress window.
//
// Guarantees:
// - AskQuestion blocks the calling thread until the question has an answer:
//   the index of the pressed button, or no index when the dialog was
//   dismissed (by Dismiss or by the presenter itself).
// - Dismiss ends the open question with that id as dismissed. A dismissal
//   that arrives before AskQuestion was called for the id is remembered and
//   ends that question as soon as it is asked. Dismissals of questions that
//   have already ended have no effect.
// - Every operation may be called from any thread; questions asked from
//   several threads are open at the same time, each with its own id.
// - One presenter is installed for the process at a time; the default is
//   the headless presenter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace Platform {

enum class DialogStyle { Warning, Critical, Informational };

struct QuestionDialog {
    // Chosen by the caller; unique among the questions of the process.
    int id = 0;
    DialogStyle style = DialogStyle::Informational;
    std::string title;
    std::string header;
    std::string text;
    // Button titles in the order shown; the first is the default button.
    std::vector<std::string> buttons;
};

// The index of the pressed button, or no value when the dialog was dismissed.
using QuestionAnswer = std::optional<std::size_t>;

enum class MessageBoxStyle { Info, Error };

// A download progress window, open while this object lives.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    // Bytes received so far, and the expected total when it is known.
    virtual void Update(std::uint64_t received, std::optional<std::uint64_t> total) = 0;
    // Gives the window a Cancel button that calls cancel, at most once, on
    // any thread, and never after this object is gone. A presenter without a
    // person to press it shows no button.
    virtual void SetCancelHandler(std::function<void()> cancel);
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;

    QuestionAnswer AskQuestion(const QuestionDialog& dialog);
    void Dismiss(int id);

    // Shows a message with one "Ok" button and returns once it was pressed.
    virtual void ShowMessageBox(MessageBoxStyle style, const std::string& message) = 0;
    virtual std::unique_ptr<DownloadProgress> ShowDownloadProgress(const std::string& title) = 0;

    // The process-wide presenter.
    static std::shared_ptr<DialogPresenter> Current();
    // Installs a presenter (null restores the headless one) and returns the
    // one it replaced.
    static std::shared_ptr<DialogPresenter> Install(std::shared_ptr<DialogPresenter> presenter);

protected:
    // Shows the question until it is answered or the dismissal is requested.
    virtual QuestionAnswer PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal) = 0;

private:
    // Guards the open questions and the dismissals that came before them.
    std::mutex m_mutex;
    std::map<int, std::stop_source> m_open;
    std::set<int> m_dismissedBeforeAsked;
};

// Text of a style for logs and the headless output.
const char* DialogStyleName(DialogStyle style);

}  // namespace Platform
