/*
 * Gives each task a thread of its own and keeps its reply in a map, under a fresh id, until the
 * thread posts its completion to the owner loop. There the completion takes the entry out, joins
 * the thread and runs the reply. Task threads hold the loop and a small shared link instead of
 * relying on the delegator's lifetime, so a completion that arrives after shutdown or destruction
 * finds a null pointer and does nothing.
 */
#include "Utils/Threading/TaskDelegatorImpl.h"

#include "platform/RunLoop/RunLoop.h"

namespace Threading {

namespace {

constexpr const char* kCategory = "THREADING";

}  // namespace

TaskDelegatorImpl::TaskDetail::TaskDetail(std::unique_ptr<std::thread> thread, std::function<void()> reply)
    : m_thread(std::move(thread)), m_reply(std::move(reply))
{
}

TaskDelegatorImpl::TaskDetail::~TaskDetail()
{
    // Still set only when neither Conclude nor Abandon ran; a moved-from detail holds null and
    // passes quietly.
    if (m_thread) {
        QEL_ASSERT(!m_thread);
        // A joinable thread must not be destroyed; let it run on.
        m_thread->detach();
    }
}

void TaskDelegatorImpl::TaskDetail::Conclude()
{
    QEL_ASSERT(m_thread);
    if (m_thread) {
        // Posting the completion was the thread's last step, so this waits only for it to finish
        // returning.
        m_thread->join();
        m_thread.reset();
    }
    RunCatchingExceptions(kCategory, "Reply of a background task", m_reply);
}

void TaskDelegatorImpl::TaskDetail::Abandon()
{
    QEL_ASSERT(m_thread);
    if (m_thread) {
        m_thread->detach();
        m_thread.reset();
    }
}

TaskDelegatorImpl::TaskDelegatorImpl()
    : m_ownerLoop(Platform::RunLoop::Current()), m_link(std::make_shared<ReplyLink>(ReplyLink{this}))
{
}

TaskDelegatorImpl::~TaskDelegatorImpl()
{
    QEL_ASSERT(m_threadIdChecker.IsOnThread());
    // Completions still queued on the owner loop test this pointer and so skip the destroyed
    // delegator.
    m_link->delegator = nullptr;
}

void TaskDelegatorImpl::PostTaskToMainThread(std::function<void()> closure)
{
    m_ownerLoop->Post([closure = std::move(closure)] {
        RunCatchingExceptions(kCategory, "Task posted to the main thread", closure);
    });
}

void TaskDelegatorImpl::Shutdown()
{
    QEL_ASSERT(m_threadIdChecker.IsOnThread());
    m_link->delegator = nullptr;
    for (auto& [id, detail] : m_taskDetails) {
        detail.Abandon();
    }
    m_taskDetails.clear();
}

void TaskDelegatorImpl::StartTask(std::function<void()> body, std::function<void()> reply)
{
    const TaskId id = ++m_nextTaskId;
    auto thread = std::make_unique<std::thread>([link = m_link, loop = m_ownerLoop, id, body = std::move(body)] {
        body();
        loop->Post([link, id] {
            if (link->delegator != nullptr) {
                link->delegator->OnThreadComplete(id);
            }
        });
    });
    // The owner thread is inside this call, so the entry exists before the
    // completion above can be performed there.
    m_taskDetails.emplace(id, TaskDetail(std::move(thread), std::move(reply)));
}

void TaskDelegatorImpl::OnThreadComplete(TaskId id)
{
    QEL_ASSERT(m_threadIdChecker.IsOnThread());
    auto found = m_taskDetails.find(id);
    QEL_ASSERT(found != m_taskDetails.end());
    if (found == m_taskDetails.end()) {
        return;
    }
    // Moved out and erased before the reply runs, because the reply may post another task or call
    // Shutdown, and both change the map.
    TaskDetail detail = std::move(found->second);
    m_taskDetails.erase(found);
    detail.Conclude();
}

}  // namespace Threading
