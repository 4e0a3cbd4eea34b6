#pragma once

// What the runtime monitor watches: the runtime processes it was handed,
// owned here in the order they came, each watched for its end, and the
// runtimes of the configured runtimes folder that run on the machine
// without being watched, once the quit waits on them. It holds the one-shot
// termination callback through which the program quits.
//
// Made and used on the logic thread. Ends are noticed on a watcher thread of
// its own and only posted to the logic thread; a posted task does nothing
// once the observer is gone, and none is posted after that.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Utils/Base/SerializableHandle.h"
#include "Utils/Process/Process.h"
#include "Utils/Threading/LogicThreadChecker.h"
#include "platform/Process/ExitWatcher.h"

namespace Threading {
class ThreadedTaskDelegator;
}

namespace QEL {

class RuntimeMonitorMac;

class ProcessesObserver : public std::enable_shared_from_this<ProcessesObserver> {
public:
    ProcessesObserver(RuntimeMonitorMac* runtimeMonitor, std::function<void()> callback);

    // Watches the process; its end posts the monitor's termination task for
    // the handle.
    void AddRuntimeApplication(util::SerializableProcessHandle handle, std::unique_ptr<Base::Process> process);
    // The watched process of the handle, no longer watched; null when none.
    std::unique_ptr<Base::Process> RemoveRuntimeApplication(util::SerializableProcessHandle handle);
    // The last three conditions of the quit decision; calls the termination
    // callback, at most once, when they all hold.
    void CallTerminationCallbackIfNeeded();

private:
    // Whether a process of this user runs a runtime of the runtimes folder;
    // the first one found is watched.
    bool IsAnyCorvaneApplicationRunning();
    // Watches a runtime this monitor did not launch; its end runs the last
    // three conditions again.
    void WatchRunningRuntime(pid_t pid);

    RuntimeMonitorMac* runtimeMonitor_;
    std::function<void()> callback_;
    std::vector<std::pair<util::SerializableProcessHandle, std::unique_ptr<Base::Process>>> runtimeApplications_;
    std::set<pid_t> m_watchedRunningRuntimes;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
    // Taken on the logic thread, which thereby owns it.
    Threading::ThreadedTaskDelegator* m_delegator;
    // Last, so that its thread has ended before the rest goes.
    Platform::ExitWatcher m_exitWatcher;
};

}  // namespace QEL
