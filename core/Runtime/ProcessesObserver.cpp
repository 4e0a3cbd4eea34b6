/*
 * Decides when the runtime monitor may quit, by tracking the ends of runtime processes.
 * Handed-over processes sit in a list, and the end of one is reported to the monitor, which can
 * take it out with RemoveRuntimeApplication. CallTerminationCallbackIfNeeded needs that list
 * empty, no runtime of this user running and no removal in progress. When a foreign runtime still
 * runs, it is watched, and its end repeats the check. Exit callbacks touch no members on the
 * watcher's thread; they post a task holding a weak pointer.
 */
#include "Runtime/ProcessesObserver.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "Runtime/RuntimeMonitorMac.h"
#include "Runtime/RuntimePathProvider.h"
#include "Services/RemoveAppManager.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"
#include "platform/Process/ChildProcess.h"
#include "platform/Process/RunningProcess.h"

namespace QEL {

namespace {

constexpr const char* kCategory = "RUNTIME_MONITOR";

struct RunningRuntime {
    pid_t pid;
    std::string executable;
};

// The first process of this user that runs the runtime executable of a
// version folder in the runtimes folder.
std::optional<RunningRuntime> FindRunningRuntime()
{
    const auto paths = Runtime::RuntimePathProvider::Create(Paths::PathProviderFactory::GetForContext());
    const std::filesystem::path folder = Runtime::GetRuntimeInstallationsDir().value();
    std::error_code error;
    // With the error code given, a folder that can't be opened yields an empty range instead of an
    // exception, and the result is that no runtime runs.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const Version version(UTF8ToWide(entry.path().filename().string()));
        if (!version.IsValid()) {
            continue;
        }
        const std::string executable = paths->GetExecutablePath(version).value();
        for (const pid_t pid : Platform::FindProcessesByExecutable(executable)) {
            const auto process = Platform::RunningProcess::Open(pid);
            // A process that ended since the search fails to open and is skipped, as is one that
            // another user runs.
            if (process && process->RealUserId() == getuid()) {
                return RunningRuntime{pid, executable};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The observer has to be owned by a shared_ptr before a process is added or the quit is checked:
// otherwise weak_from_this gives an empty pointer and the posted tasks do nothing.
ProcessesObserver::ProcessesObserver(RuntimeMonitorMac* runtimeMonitor, std::function<void()> callback)
    : runtimeMonitor_(runtimeMonitor),
      callback_(std::move(callback)),
      m_delegator(Threading::ThreadedTaskDelegator::GetInstance())
{
}

void ProcessesObserver::AddRuntimeApplication(
    util::SerializableProcessHandle handle, std::unique_ptr<Base::Process> process)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Read before the process is moved into the list, after which the local pointer is null.
    const int descriptor = process->GetExitDescriptor();
    runtimeApplications_.emplace_back(handle, std::move(process));
    const std::weak_ptr<ProcessesObserver> observer = weak_from_this();
    // The delegator is captured by itself so that the watcher's thread can post without locking
    // the observer, which might otherwise lose its last owner on that thread.
    const util::VoidOrError watched = m_exitWatcher.Watch(descriptor, [delegator = m_delegator, observer, handle] {
        delegator->PostTaskToMainThread([observer, handle] {
            if (const auto self = observer.lock()) {
                self->runtimeMonitor_->OnRuntimeTerminated(handle);
            }
        });
    });
    if (watched.has_error()) {
        QEL_LOG(ERROR, kCategory) << "Unable to observe the runtime process " << handle.ToHexString() << ": "
                                  << watched.get_error();
    }
}

std::unique_ptr<Base::Process> ProcessesObserver::RemoveRuntimeApplication(util::SerializableProcessHandle handle)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const auto found = std::find_if(runtimeApplications_.begin(), runtimeApplications_.end(),
        [&](const auto& watched) { return watched.first == handle; });
    if (found == runtimeApplications_.end()) {
        return nullptr;
    }
    std::unique_ptr<Base::Process> process = std::move(found->second);
    runtimeApplications_.erase(found);
    return process;
}

void ProcessesObserver::CallTerminationCallbackIfNeeded()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The cheap test comes first; the next one searches the folder and the running processes, and
    // may start a watch as a side effect.
    if (!runtimeApplications_.empty()) {
        return;
    }
    if (IsAnyCorvaneApplicationRunning()) {
        return;
    }
    if (RemoveAppManagerFactory::GetForContext()->IsRemovalInProgress()) {
        return;
    }
    QEL_LOG(INFO, kCategory) << "No more Runtime processes to watch; stopping Runtime monitor";
    if (callback_) {
        // Moved out and cleared before the call, so a nested check finds no callback and can't run
        // it twice.
        const std::function<void()> callback = std::move(callback_);
        callback_ = nullptr;
        callback();
    }
}

bool ProcessesObserver::IsAnyCorvaneApplicationRunning()
{
    const std::optional<RunningRuntime> running = FindRunningRuntime();
    if (!running) {
        QEL_LOG(INFO, kCategory) << "No Runtime processes detected";
        return false;
    }
    QEL_LOG(INFO, kCategory) << "Running Runtime processes detected; found pid: "
                             << util::SerializableProcessId(running->pid).ToHexString() << ", URL: file://"
                             << running->executable;
    // One foreign runtime is watched per check. With 10 and 20 running and 10 found first, the end
    // of 10 repeats the check, which then finds and watches 20.
    WatchRunningRuntime(running->pid);
    return true;
}

void ProcessesObserver::WatchRunningRuntime(pid_t pid)
{
    // Repeated checks can find the same process again; a second watch would run the check twice
    // for one end.
    if (m_watchedRunningRuntimes.count(pid) != 0u) {
        return;
    }
    const auto process = Platform::RunningProcess::Open(pid);
    if (!process) {
        return;
    }
    const std::weak_ptr<ProcessesObserver> observer = weak_from_this();
    const util::VoidOrError watched =
        m_exitWatcher.Watch(process->ExitDescriptor(), [delegator = m_delegator, observer, pid] {
            delegator->PostTaskToMainThread([observer, pid] {
                const auto self = observer.lock();
                if (!self) {
                    return;
                }
                // Forgotten before the check, so that a later process given the same id can be
                // watched anew.
                self->m_watchedRunningRuntimes.erase(pid);
                QEL_LOG(INFO, kCategory) << "Corvane application terminated";
                self->CallTerminationCallbackIfNeeded();
            });
        });
    // Recorded only on success, so a failed watch is tried again at the next check. The task that
    // erases the id is posted to this same thread and therefore runs after the insert.
    if (!watched.has_error()) {
        m_watchedRunningRuntimes.insert(pid);
    }
}

}  // namespace QEL
