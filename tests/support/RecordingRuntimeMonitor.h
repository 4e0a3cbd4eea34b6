#pragma once

// Puts a "RuntimeMonitor" in place for its lifetime that records each runtime
// a launch hands over (process id and version) and takes the launched
// process out of the launch store; processes still running when it goes are
// ended (SIGTERM) and reaped. Header-only, like AssertRecorder: the test
// executable links the monitor through the library under test.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

#include "Runtime/LaunchedRuntimes.h"
#include "Runtime/RuntimeMonitor.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Process/Process.h"

namespace TestSupport {

class RecordingRuntimeMonitor {
public:
    struct Monitored {
        pid_t pid;
        Base::FixedVersion version;
        // Null when the handle named no launched process.
        std::shared_ptr<Base::Process> process;
    };

    RecordingRuntimeMonitor() = default;
    ~RecordingRuntimeMonitor()
    {
        for (const Monitored& monitored : *m_monitored) {
            if (monitored.process) {
                static_cast<void>(monitored.process->Terminate(Base::TimeDelta::FromSeconds(10)));
            }
        }
    }

    RecordingRuntimeMonitor(const RecordingRuntimeMonitor&) = delete;
    RecordingRuntimeMonitor& operator=(const RecordingRuntimeMonitor&) = delete;

    // In the order the launches handed them over.
    const std::vector<Monitored>& Processes() const { return *m_monitored; }
    // Called at each hand-over once it is recorded, inside the launch that
    // handed the process over.
    void OnHandOver(std::function<void()> call) { *m_onHandOver = std::move(call); }

private:
    class Monitor : public QEL::RuntimeMonitor {
    public:
        Monitor(std::shared_ptr<std::vector<Monitored>> monitored, std::shared_ptr<std::function<void()>> onHandOver)
            : m_monitored(std::move(monitored)), m_onHandOver(std::move(onHandOver))
        {
        }
        void MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion& version) override
        {
            m_monitored->push_back({static_cast<pid_t>(QEL::LaunchedRuntimes::ProcessIdOf(handle)), version,
                QEL::LaunchedRuntimes::Take(handle)});
            if (*m_onHandOver) {
                (*m_onHandOver)();
            }
        }
        bool IsMonitoringAnyProcess() override { return !m_monitored->empty(); }

    private:
        std::shared_ptr<std::vector<Monitored>> m_monitored;
        std::shared_ptr<std::function<void()>> m_onHandOver;
    };

    std::shared_ptr<std::vector<Monitored>> m_monitored = std::make_shared<std::vector<Monitored>>();
    std::shared_ptr<std::function<void()>> m_onHandOver = std::make_shared<std::function<void()>>();
    ScopedTestingFactory m_factory{QEL::RuntimeMonitorFactory::GetInstance(),
        [this] { return std::make_unique<Monitor>(m_monitored, m_onHandOver); }};
};

}  // namespace TestSupport
