/*
 * Forwards calls to the one TaskDelegatorImpl held by the process-wide singleton, which is owned
 * by the thread that constructs it.
 */
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace Threading {

ThreadedTaskDelegator* ThreadedTaskDelegator::GetInstance()
{
    return Singleton<ThreadedTaskDelegator>::Get();
}

ThreadedTaskDelegator::ThreadedTaskDelegator() : impl_(std::make_unique<TaskDelegatorImpl>()) { }

ThreadedTaskDelegator::~ThreadedTaskDelegator() = default;

void ThreadedTaskDelegator::PostTaskToMainThread(std::function<void()> closure)
{
    QEL_ASSERT(impl_);
    if (impl_) {
        impl_->PostTaskToMainThread(std::move(closure));
    }
}

void ThreadedTaskDelegator::Shutdown()
{
    QEL_ASSERT(impl_);
    if (impl_) {
        impl_->Shutdown();
    }
}

void ThreadedTaskDelegator::RestartForTesting()
{
    // Has to come first: destroying the old delegator with tasks still listed would report each of
    // their threads.
    impl_->Shutdown();
    impl_ = std::make_unique<TaskDelegatorImpl>();
}

}  // namespace Threading
