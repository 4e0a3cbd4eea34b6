#pragma once

// A presenter for tests: it answers questions as the test scripted them,
// after the scripted time on screen, and records everything it was asked to
// show. A question without a scripted reply is answered as dismissed at once.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <string>
#include <utility>

#include "platform/Dialog/DialogPresenter.h"

namespace Platform {

class ScriptedDialogPresenter : public DialogPresenter {
public:
    struct Reply {
        // The button pressed; no value for a dismissal by the user.
        QuestionAnswer answer;
        // Time on screen before the answer; a dismissal ends it earlier.
        std::chrono::milliseconds onScreen{0};
        // Stays on screen until the program dismisses it.
        bool untilDismissed = false;
    };
    static Reply Press(std::size_t buttonIndex, std::chrono::milliseconds after = std::chrono::milliseconds(0));
    static Reply DismissedByUser();
    static Reply StayOpen();

    struct ProgressEvent {
        std::string title;
        std::uint64_t received = 0;
        std::optional<std::uint64_t> total;
        bool closed = false;
    };

    // Replies are used in the order scripted, one per question.
    void Script(Reply reply);
    // Message boxes stay on screen this long before "Ok" is pressed.
    void SetMessageBoxTime(std::chrono::milliseconds onScreen);
    // The Cancel button of every later download window that has one is
    // pressed at the window's first update.
    void PressCancelOnDownloads();

    std::vector<QuestionDialog> Questions() const;
    std::vector<std::pair<MessageBoxStyle, std::string>> MessageBoxes() const;
    std::vector<ProgressEvent> ProgressEvents() const;
    // Waits until at least count questions are on screen at once.
    bool WaitUntilOpen(std::size_t count, std::chrono::milliseconds timeout) const;

    void ShowMessageBox(MessageBoxStyle style, const std::string& message) override;
    std::unique_ptr<DownloadProgress> ShowDownloadProgress(const std::string& title) override;

protected:
    QuestionAnswer PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal) override;

private:
    class Progress;
    void Record(ProgressEvent event);

    // Guards the scripted replies and the recorded events; m_changed waits on it.
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::deque<Reply> m_replies;
    std::chrono::milliseconds m_messageBoxTime{0};
    bool m_pressCancel = false;
    std::vector<QuestionDialog> m_questions;
    std::size_t m_open = 0;
    std::vector<std::pair<MessageBoxStyle, std::string>> m_messageBoxes;
    std::vector<ProgressEvent> m_progress;
};

}  // namespace Platform
