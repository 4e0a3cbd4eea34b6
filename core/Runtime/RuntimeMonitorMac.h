#pragma once

// The runtime monitor of this platform. A launched runtime is in three
// places while it is watched: the monitor's table, its observer's list of
// watched processes (which owns the process) and the runtime process
// registry (Started). When it ends, the termination handling on the logic
// thread takes it out of the first two, tells the registry it stopped and
// decides whether the program may quit; the program quits at most once in
// the life of the monitor. An end is noticed even when the process ended
// before it was handed over.

#include <memory>

#include "Runtime/ProcessDetailsMap.h"
#include "Runtime/RuntimeHost.h"
#include "Runtime/RuntimeMonitor.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace Runtime {
class AppRelauncher;
class QelKeepAliveRegistry;
class RuntimeProcessRegistry;
}  // namespace Runtime

namespace QEL {

class ProcessesObserver;

class RuntimeMonitorMac : public RuntimeMonitor {
public:
    // The services (not owned) outlive the monitor; a null one is reported as
    // an assertion. The host gives the state cache whose runtime access
    // times the monitor updates, what holds the quit (loading applications,
    // a busy worker thread) and the quit itself.
    RuntimeMonitorMac(Runtime::AppRelauncher* app_relauncher, Runtime::RuntimeProcessRegistry* runtime_process_registry,
        Runtime::QelKeepAliveRegistry* qel_keep_alive_registry, RuntimeHost host);
    ~RuntimeMonitorMac() override;

    void Shutdown() override;
    void MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion& version) override;
    bool IsMonitoringAnyProcess() override;

    // The termination task of one watched process. Logic thread.
    void OnRuntimeTerminated(util::SerializableProcessHandle handle);

private:
    // The observer, made on first use.
    ProcessesObserver& GetProcessesObserver();

    Runtime::AppRelauncher* app_relauncher_;
    Runtime::RuntimeProcessRegistry* runtime_process_registry_;
    Runtime::QelKeepAliveRegistry* qel_keep_alive_registry_;
    RuntimeHost m_host;
    std::shared_ptr<ProcessesObserver> m_observer;
    Runtime::ProcessDetailsMap m_processes;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace QEL
