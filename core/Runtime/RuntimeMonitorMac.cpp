/*
 * Watches launched runtime processes and decides, each time one ends, whether the program may
 * quit. MonitorProcess takes the process out of LaunchedRuntimes, records its pid and version in
 * the table, reports it to the registry and gives ownership to the observer. OnRuntimeTerminated
 * undoes this for the same handle, then goes through what may hold the quit; when nothing does, it
 * asks the observer to run the callback that PostQuitTask made. Both check that they run on the
 * logic thread, while the Stopped notice and the quit are posted as main-thread tasks, in that
 * order.
 */
#include "Runtime/RuntimeMonitorMac.h"

#include "Models/IQELCache.h"
#include "Runtime/AppRelauncher.h"
#include "Runtime/LaunchedRuntimes.h"
#include "Runtime/ProcessesObserver.h"
#include "Runtime/QelKeepAliveRegistry.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace QEL {

namespace {

constexpr const char* kRuntimeMonitorCategory = "RUNTIME_MONITOR";

void PostTask(std::function<void()> task)
{
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(std::move(task));
}

// The termination callback: posts the quit task, which ends the program's
// run loop with code 0.
std::function<void()> PostQuitTask(std::function<void(int)> quit)
{
    return [quit = std::move(quit)] {
        // Each task carries its own copy of quit, so it still works if the callback that posted it
        // is gone by the time it runs.
        PostTask([quit] {
            QEL_LOG(INFO, kRuntimeMonitorCategory) << "Closing QEL";
            QEL_ASSERT(quit);
            // An empty std::function throws when called, so this test is needed wherever the
            // assertion lets execution go on.
            if (quit) {
                quit(0);
            }
        });
    };
}

}  // namespace

RuntimeMonitorMac::RuntimeMonitorMac(Runtime::AppRelauncher* app_relauncher,
    Runtime::RuntimeProcessRegistry* runtime_process_registry, Runtime::QelKeepAliveRegistry* qel_keep_alive_registry,
    RuntimeHost host)
    : app_relauncher_(app_relauncher),
      runtime_process_registry_(runtime_process_registry),
      qel_keep_alive_registry_(qel_keep_alive_registry),
      m_host(std::move(host))
{
    QEL_ASSERT_MSG(app_relauncher_, "app_relauncher_");
    QEL_ASSERT_MSG(runtime_process_registry_, "runtime_process_registry_");
    QEL_ASSERT_MSG(qel_keep_alive_registry_, "qel_keep_alive_registry_");
}

RuntimeMonitorMac::~RuntimeMonitorMac() = default;

void RuntimeMonitorMac::Shutdown()
{
    QEL_LOG(INFO, kRuntimeMonitorCategory) << "Shutdown";
}

void RuntimeMonitorMac::MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion& version)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const Process::RuntimeProcessDetails details{LaunchedRuntimes::ProcessIdOf(handle), version};
    QEL_LOG(INFO, kRuntimeMonitorCategory) << "Monitoring process " << Process::ToString(details);
    // Tested before Take, because the first call has already taken the process out of the store: a
    // repeated handle would otherwise be logged as not launched by this program.
    if (m_processes.GetAll().count(handle) != 0u) {
        QEL_LOG(WARNING, kRuntimeMonitorCategory)
            << "The process " << Process::ToString(details) << " is already monitored";
        return;
    }
    std::unique_ptr<Base::Process> process = LaunchedRuntimes::Take(handle);
    if (!process) {
        QEL_LOG(ERROR, kRuntimeMonitorCategory)
            << "The process " << Process::ToString(details) << " was not launched by this program; not monitoring it";
        return;
    }
    // The table and the registry are filled before the observer gets the process, so that
    // OnRuntimeTerminated finds the details even for a process that has already ended.
    m_processes.Add(handle, details);
    if (runtime_process_registry_) {
        runtime_process_registry_->NotifyProcessStarted(details.pid, version);
    }
    ProcessesObserver& observer = GetProcessesObserver();
    observer.AddRuntimeApplication(handle, std::move(process));
    QEL_LOG(INFO, kRuntimeMonitorCategory)
        << "Observing running runtimes: " << Runtime::ProcessDetailsMap::ToString(m_processes.GetAll());
}

bool RuntimeMonitorMac::IsMonitoringAnyProcess()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return !m_processes.GetAll().empty();
}

ProcessesObserver& RuntimeMonitorMac::GetProcessesObserver()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (!m_observer) {
        QEL_LOG(INFO, kRuntimeMonitorCategory) << "Initializing Runtime monitor.";
        m_observer = std::make_shared<ProcessesObserver>(this, PostQuitTask(m_host.quit));
    }
    return *m_observer;
}

void RuntimeMonitorMac::OnRuntimeTerminated(util::SerializableProcessHandle handle)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(m_host.cache && m_host.countAppsBeingLoaded && m_host.isWorkerThreadWorking);
    ProcessesObserver& observer = GetProcessesObserver();
    const std::unique_ptr<Base::Process> process = observer.RemoveRuntimeApplication(handle);
    // The observer may hold no process for the handle; the pid then comes from the handle itself,
    // so the checks and the Stopped notice below still have one.
    const util::SerializableProcessId pid =
        process ? process->GetPid() : util::SerializableProcessId(LaunchedRuntimes::ProcessIdOf(handle));
    // Taking the entry out, not just reading it, keeps the ended runtime from being counted among
    // the remaining ones further down.
    if (const auto details = m_processes.Take(handle)) {
        QEL_LOG(INFO, kRuntimeMonitorCategory)
            << "Termination event for Runtime process " << Process::ToString(*details);
        if (pid != details->pid) {
            QEL_LOG(ERROR, kRuntimeMonitorCategory)
                << "The process id " << pid.ToHexString()
                << " of terminated process is different from  the registered process id " << details->pid.ToHexString();
        }
        QEL_LOG(INFO, kRuntimeMonitorCategory)
            << "Updating last access time for runtime version " << details->version.ToString();
        if (m_host.cache) {
            const std::shared_ptr<Models::IQELCache> cache = m_host.cache();
            cache->UpdateRuntimeLastAccessTime(details->version.ToWString());
            static_cast<void>(cache->Save());
        }
    } else {
        QEL_LOG(ERROR, kRuntimeMonitorCategory)
            << "Something went wrong when Termination event occurred for process handle " << handle.ToHexString()
            << "; couldn't find process details";
    }

    // The holds found next only clear this flag instead of returning, so that each reason is
    // logged and the Stopped notice is posted whatever the outcome.
    bool quitAllowed = true;
    if (app_relauncher_ && app_relauncher_->IsAnyAppRegisteredForRuntime(pid)) {
        QEL_LOG(INFO, kRuntimeMonitorCategory) << "The apps were found for relaunching; not quitting QEL.";
        quitAllowed = false;
    }
    // The weak pointer stands for the monitor: m_observer is released when the monitor is
    // destroyed, so a late task finds it expired and does not touch this. Posted before any quit
    // task, so the registry hears of the stop first.
    PostTask([alive = std::weak_ptr<ProcessesObserver>(m_observer), this, pid] {
        if (alive.lock() && runtime_process_registry_) {
            runtime_process_registry_->NotifyProcessStateChanged(pid, Process::ProcessState::Stopped);
        }
    });
    if (qel_keep_alive_registry_ && qel_keep_alive_registry_->HasKeepAlive()) {
        QEL_LOG(INFO, kRuntimeMonitorCategory) << "Runtime monitor has keep alives. Not quitting QEL.";
        quitAllowed = false;
    }
    if (const std::size_t loading = m_host.countAppsBeingLoaded ? m_host.countAppsBeingLoaded() : 0u; loading != 0u) {
        QEL_LOG(INFO, kRuntimeMonitorCategory) << loading << " apps are being loaded. Not quitting QEL.";
        quitAllowed = false;
    }
    const Runtime::ProcessDetailsMap::Map remaining = m_processes.GetAll();
    if (!remaining.empty()) {
        QEL_LOG(INFO, kRuntimeMonitorCategory)
            << "There exist " << remaining.size() << " running runtime processes. Not quitting QEL.";
        QEL_LOG(INFO, kRuntimeMonitorCategory)
            << "Existing running runtimes: " << Runtime::ProcessDetailsMap::ToString(remaining);
        return;
    }
    QEL_LOG(INFO, kRuntimeMonitorCategory) << "There is no running runtime processes";
    if (!quitAllowed) {
        return;
    }
    if (m_host.isWorkerThreadWorking && m_host.isWorkerThreadWorking()) {
        QEL_LOG(INFO, kRuntimeMonitorCategory) << "There are tasks processed by worker thread. Not quitting QEL.";
        return;
    }
    // The observer still has the last word: a runtime running outside the monitor or a queued
    // removal keeps it from running the callback.
    observer.CallTerminationCallbackIfNeeded();
}

}  // namespace QEL
