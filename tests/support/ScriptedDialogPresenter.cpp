/*
 * Plays the user's part in dialogs from a queue of scripted replies and keeps a record of what was
 * shown. A question takes the front reply and blocks its calling thread until the reply's time is
 * up or the program dismisses it, while a test can follow the open count from another thread.
 * Download windows report back to the presenter by reference, so they must be destroyed before it.
 * One mutex guards the shared state, and the getters return copies made under it.
 */
#include "ScriptedDialogPresenter.h"

#include <thread>
#include <utility>

namespace Platform {

class ScriptedDialogPresenter::Progress : public DownloadProgress {
public:
    Progress(ScriptedDialogPresenter& presenter, std::string title, bool pressCancel)
        : m_presenter(presenter), m_title(std::move(title)), m_pressCancel(pressCancel)
    {
    }
    // Closing is recorded with the last figures Update stored, so a window that was never updated
    // closes with 0 received and no total.
    ~Progress() override { m_presenter.Record({m_title, m_received, m_total, true}); }

    void Update(std::uint64_t received, std::optional<std::uint64_t> total) override
    {
        m_received = received;
        m_total = total;
        m_presenter.Record({m_title, received, total, false});
        if (m_pressCancel && m_cancel) {
            // The handler is taken out of m_cancel before it runs, so later updates don't press
            // Cancel again. Record has released the mutex by now, so the handler may call the
            // presenter.
            std::exchange(m_cancel, nullptr)();
        }
    }

    void SetCancelHandler(std::function<void()> cancel) override { m_cancel = std::move(cancel); }

private:
    ScriptedDialogPresenter& m_presenter;
    std::string m_title;
    const bool m_pressCancel;
    std::function<void()> m_cancel;
    std::uint64_t m_received = 0;
    std::optional<std::uint64_t> m_total;
};

ScriptedDialogPresenter::Reply ScriptedDialogPresenter::Press(std::size_t buttonIndex, std::chrono::milliseconds after)
{
    return {buttonIndex, after, false};
}

ScriptedDialogPresenter::Reply ScriptedDialogPresenter::DismissedByUser()
{
    return {std::nullopt, std::chrono::milliseconds(0), false};
}

ScriptedDialogPresenter::Reply ScriptedDialogPresenter::StayOpen()
{
    return {std::nullopt, std::chrono::milliseconds(0), true};
}

void ScriptedDialogPresenter::Script(Reply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.push_back(reply);
}

void ScriptedDialogPresenter::PressCancelOnDownloads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pressCancel = true;
}

void ScriptedDialogPresenter::SetMessageBoxTime(std::chrono::milliseconds onScreen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messageBoxTime = onScreen;
}

std::vector<QuestionDialog> ScriptedDialogPresenter::Questions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_questions;
}

std::vector<std::pair<MessageBoxStyle, std::string>> ScriptedDialogPresenter::MessageBoxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messageBoxes;
}

std::vector<ScriptedDialogPresenter::ProgressEvent> ScriptedDialogPresenter::ProgressEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}

bool ScriptedDialogPresenter::WaitUntilOpen(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // False means the timeout passed with fewer questions open; a count of 0 is met at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_open >= count; });
}

QuestionAnswer ScriptedDialogPresenter::PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Reply reply = DismissedByUser();
    if (!m_replies.empty()) {
        reply = m_replies.front();
        m_replies.pop_front();
    }
    m_questions.push_back(dialog);
    ++m_open;
    m_changed.notify_all();

    // Questions share m_changed, so another one opening or closing wakes this wait too. A
    // predicate that stays false leaves only the stop request or the deadline to end it.
    auto never = [] { return false; };
    if (reply.untilDismissed) {
        m_changed.wait(lock, dismissal, never);
    } else {
        m_changed.wait_until(lock, dismissal, std::chrono::steady_clock::now() + reply.onScreen, never);
    }
    --m_open;
    m_changed.notify_all();
    // Dismissal wins over the script: Press(0) with a stop already requested still answers no
    // value.
    return dismissal.stop_requested() ? std::nullopt : reply.answer;
}

void ScriptedDialogPresenter::ShowMessageBox(MessageBoxStyle style, const std::string& message)
{
    std::chrono::milliseconds onScreen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        onScreen = m_messageBoxTime;
    }
    // Sleeping without the mutex lets other threads use the presenter meanwhile. The box is
    // recorded only after its time on screen.
    std::this_thread::sleep_for(onScreen);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messageBoxes.emplace_back(style, message);
}

std::unique_ptr<DownloadProgress> ScriptedDialogPresenter::ShowDownloadProgress(const std::string& title)
{
    // Record locks the non-recursive mutex itself, so it has to return before the lock below is
    // taken.
    Record({title, 0, std::nullopt, false});
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::make_unique<Progress>(*this, title, m_pressCancel);
}

void ScriptedDialogPresenter::Record(ProgressEvent event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.push_back(std::move(event));
}

}  // namespace Platform
