/*
 * Keeps track of the open questions and holds the process's one presenter. AskQuestion registers a
 * stop source under the dialog's id and passes its token to the subclass's PresentQuestion;
 * Dismiss finds that source by id and requests the stop. Both work on the same two containers
 * under m_mutex, which is released while the question is shown, so other threads can ask and
 * dismiss meanwhile.
 */
#include "platform/Dialog/DialogPresenter.h"

#include "platform/Dialog/HeadlessDialogPresenter.h"

namespace Platform {

namespace {

// Guards g_installed.
std::mutex g_installedMutex;
// Null until the first Current or Install call.
std::shared_ptr<DialogPresenter> g_installed;

}  // namespace

void DownloadProgress::SetCancelHandler(std::function<void()>) { }

QuestionAnswer DialogPresenter::AskQuestion(const QuestionDialog& dialog)
{
    std::stop_source dismissal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erasing uses the remembered dismissal up, so it ends one question only.
        if (m_dismissedBeforeAsked.erase(dialog.id) > 0) {
            dismissal.request_stop();
        }
        // Copies of a stop source share one stop state, so a stop requested through the map's copy
        // reaches the token passed below.
        m_open[dialog.id] = dismissal;
    }
    // Unregisters the id on every way out, including an exception from PresentQuestion.
    struct Close {
        DialogPresenter& presenter;
        int id;
        ~Close()
        {
            std::lock_guard<std::mutex> lock(presenter.m_mutex);
            presenter.m_open.erase(id);
        }
    } close{*this, dialog.id};
    return PresentQuestion(dialog, dismissal.get_token());
}

void DialogPresenter::Dismiss(int id)
{
    std::stop_source dismissal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto open = m_open.find(id);
        if (open == m_open.end()) {
            m_dismissedBeforeAsked.insert(id);
            return;
        }
        dismissal = open->second;
    }
    // Outside the lock: the presenter's stop callbacks run here.
    dismissal.request_stop();
}

std::shared_ptr<DialogPresenter> DialogPresenter::Current()
{
    std::lock_guard<std::mutex> lock(g_installedMutex);
    if (!g_installed) {
        g_installed = std::make_shared<HeadlessDialogPresenter>();
    }
    return g_installed;
}

std::shared_ptr<DialogPresenter> DialogPresenter::Install(std::shared_ptr<DialogPresenter> presenter)
{
    std::lock_guard<std::mutex> lock(g_installedMutex);
    // Null when neither Current nor Install has run before.
    std::shared_ptr<DialogPresenter> previous = std::move(g_installed);
    g_installed = presenter ? std::move(presenter) : std::make_shared<HeadlessDialogPresenter>();
    return previous;
}

const char* DialogStyleName(DialogStyle style)
{
    switch (style) {
    case DialogStyle::Warning:
        return "warning";
    case DialogStyle::Critical:
        return "critical";
    case DialogStyle::Informational:
        return "informational";
    }
    return "unknown";
}

}  // namespace Platform
