#pragma once

// Tells of the end of processes, on one thread of its own that waits on
// their pidfds (ChildProcess::ExitDescriptor, RunningProcess::ExitDescriptor).
//
// Guarantees:
// - Each watch reports once, on the watcher thread, after the process has
//   ended; a process that had ended before it was watched is reported at
//   once. No end is lost between the start of a process and its watch.
// - The watcher keeps a descriptor of its own for each watch, so the caller
//   may close or destroy its process object at any time.
// - Once the destructor has returned no report runs; watches still open are
//   dropped without a report.
// - Watch may be called from any thread, also from inside a report.

#include <functional>
#include <memory>

#include "Utils/Base/value_or_error.h"

namespace Platform {

class ExitWatcher {
public:
    ExitWatcher();
    ~ExitWatcher();

    ExitWatcher(const ExitWatcher&) = delete;
    ExitWatcher& operator=(const ExitWatcher&) = delete;

    // Watches the process of the pidfd; onEnded runs once when it has ended.
    // An error when the descriptor is not a usable pidfd (-1 included).
    util::VoidOrError Watch(int pidDescriptor, std::function<void()> onEnded);

private:
    class Thread;
    std::unique_ptr<Thread> m_thread;
};

}  // namespace Platform
