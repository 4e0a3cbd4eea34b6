/*
 * Runs each question on a worker thread and brings its answer back to the thread that built the
 * service. ShowDialog issues an id, posts ShowDialogImpl and keeps the callback in open_requests_;
 * the reply enters OnShowDialogImplResult, which removes the entry and calls the callback.
 * Dismissing only asks the platform dialog to end, so the entry stays until the reply comes.
 */
#include "Dialog/DialogManagerImpl.h"

#include <atomic>
#include <vector>

#include "Dialog/PlatformDialog.h"
#include "Service/DependencyManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace Dialog {

namespace {

std::atomic<DialogId> g_lastDialogId{0};
// The thread of the living service; 0 while none lives.
std::atomic<Threading::ThreadId> g_serviceThreadId{0};

}  // namespace

DialogManagerImpl::DialogManagerImpl(Threading::TaskDelegatorImpl* delegator)
    : delegator_(delegator), self_(std::make_shared<DialogManagerImpl*>(this))
{
    // The exchange succeeds only while the stored id is 0, so a second service leaves the first
    // one's id in place.
    Threading::ThreadId none = 0;
    m_holdsServiceThread = g_serviceThreadId.compare_exchange_strong(none, Threading::GetCurrentThreadId());
    QEL_ASSERT_REPORT_IF_FALSE(m_holdsServiceThread, "main_thread_id_ == 0", "Assertion failure");
}

DialogManagerImpl::~DialogManagerImpl()
{
    // A service that was reported as the second must not free the slot while the first still
    // lives.
    if (m_holdsServiceThread) {
        g_serviceThreadId = 0;
    }
}

DialogId DialogManagerImpl::ShowDialog(
    const Contents& contents, ResultCallback callback, UiEnabled uiEnabled, Result defaultResult)
{
    QEL_ASSERT(thread_id_checker_.IsOnThread());
    QEL_ASSERT(delegator_);
    Validate(contents);

    // Incremented before use, so the first id is 1; the counter goes on when a new service is
    // built.
    const DialogId id = ++g_lastDialogId;
    if (uiEnabled == UiEnabled::Yes) {
        // Comes before the post, so that a dismissal arriving ahead of the worker is not lost.
        PreparePlatformDialog(id);
    }
    if (delegator_) {
        std::weak_ptr<DialogManagerImpl*> self = self_;
        delegator_->PostTaskWithReply<util::ValueOrError<Result>>(
            [checker = thread_id_checker_, id, contents, uiEnabled, defaultResult] {
                return ShowDialogImpl(checker, id, contents, uiEnabled, defaultResult);
            },
            [self, id](util::ValueOrError<Result> answer) {
                if (auto service = self.lock()) {
                    (*service)->OnShowDialogImplResult(id, std::move(answer));
                }
            });
    }
    // Storing after the post is early enough: the reply runs on this thread, which is still busy
    // here.
    open_requests_[id] = std::move(callback);
    return id;
}

// Static and working on copies, so the worker does not touch a service that may be gone by then.
util::ValueOrError<Result> DialogManagerImpl::ShowDialogImpl(Threading::ThreadIdChecker thread_id_checker, DialogId id,
    Contents contents, UiEnabled uiEnabled, Result defaultResult)
{
    QEL_ASSERT(!thread_id_checker.IsOnThread());
    if (uiEnabled == UiEnabled::No) {
        return defaultResult;
    }
    return ShowPlatformDialog(id, contents);
}

void DialogManagerImpl::OnShowDialogImplResult(DialogId id, util::ValueOrError<Result> answer)
{
    QEL_ASSERT(thread_id_checker_.IsOnThread());
    QEL_ASSERT(IsDialogShown(id));
    QEL_ASSERT(delegator_);
    auto found = open_requests_.find(id);
    if (found == open_requests_.end()) {
        return;
    }
    // Moved out and erased before the call, so the callback already sees this dialog as closed and
    // may show another.
    ResultCallback callback = std::move(found->second);
    open_requests_.erase(found);
    callback(std::move(answer));
}

void DialogManagerImpl::DismissDialog(DialogId id)
{
    QEL_ASSERT(thread_id_checker_.IsOnThread());
    QEL_ASSERT(delegator_);
    if (IsDialogShown(id)) {
        DismissPlatformDialog(id);
    }
}

bool DialogManagerImpl::IsDialogShown(DialogId id)
{
    return open_requests_.count(id) > 0;
}

void DialogManagerImpl::Shutdown()
{
    QEL_ASSERT(thread_id_checker_.IsOnThread());
    std::vector<DialogId> open;
    for (const auto& [id, callback] : open_requests_) {
        open.push_back(id);
    }
    for (DialogId id : open) {
        DismissDialog(id);
    }
    // Cleared last, because DismissDialog checks it.
    delegator_ = nullptr;
}

DialogManagerFactory* DialogManagerFactory::GetInstance()
{
    return Singleton<DialogManagerFactory>::Get();
}

DialogManager* DialogManagerFactory::GetForContext()
{
    return static_cast<DialogManager*>(GetInstance()->GetServiceForContext(true));
}

DialogManagerFactory::DialogManagerFactory() : ServiceFactory("DialogManager", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> DialogManagerFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<DialogManagerImpl>(Threading::ThreadedTaskDelegator::GetInstance()->GetTaskDelegator());
}

}  // namespace Dialog
