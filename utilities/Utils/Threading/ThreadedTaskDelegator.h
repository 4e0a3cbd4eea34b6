#pragma once

// The process-wide task delegator. The thread of the first GetInstance call
// becomes its owner thread for the rest of the run, so the program makes that
// call on its logic thread, whose run loop performs the replies and posted
// closures.

#include <functional>
#include <memory>

#include "Utils/Base/Singleton.h"
#include "Utils/Threading/TaskDelegatorImpl.h"

namespace Threading {

class ThreadedTaskDelegator {
public:
    static ThreadedTaskDelegator* GetInstance();

    TaskDelegatorImpl* GetTaskDelegator() { return impl_.get(); }
    // Any thread.
    void PostTaskToMainThread(std::function<void()> closure);
    void Shutdown();
    // Tests only: shuts the delegator down and puts a fresh one, owned by
    // the calling thread, in its place, so the process delegator works again
    // after a test shut it down. Pointers from GetTaskDelegator() go stale.
    void RestartForTesting();

private:
    friend class Singleton<ThreadedTaskDelegator>;
    ThreadedTaskDelegator();
    ~ThreadedTaskDelegator();

    std::unique_ptr<TaskDelegatorImpl> impl_;
};

}  // namespace Threading
