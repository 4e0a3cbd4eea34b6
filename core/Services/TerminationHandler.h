#pragma once

// Ends running copies of the program (see QELProcessUtil.h) and waits for
// them: each is held through a pidfd taken before it is checked to be a
// copy, so the SIGKILL reaches the process that was checked. One object
// serves one call.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/Time.h"
#include "platform/Process/RunningProcess.h"

namespace QEL {

class TerminationHandler {
public:
    TerminationHandler() = default;
    TerminationHandler(const TerminationHandler&) = delete;
    TerminationHandler& operator=(const TerminationHandler&) = delete;

    // The copy with that id. True when it ended within the time-out, or when
    // no copy has that id.
    bool TerminateRunningQELWithPID(int pid, Base::TimeDelta timeout);
    // Every copy but this process. True when all ended within the time-out.
    bool TerminateRunningQELsWithTimeout(Base::TimeDelta timeout);

private:
    void FetchRunningQELWithPID(int pid);
    void FetchOtherRunningQELs();
    // Watches the process when it is a copy.
    void ObserveQELApplication(std::unique_ptr<Platform::RunningProcess> process);
    bool TerminateFetchedQELsWithTimeout(Base::TimeDelta timeout);

    // The program's own; none when it cannot be read, and then no process is
    // a copy.
    std::optional<std::string> m_bundleIdentifier;
    std::vector<std::unique_ptr<Platform::RunningProcess>> m_runningQELs;
};

}  // namespace QEL
