/*
 * Finds running processes whose bundle has the same identifier as this program, kills them and
 * waits for their end. Each public call first reads the program's own identifier, then collects
 * matching processes in m_runningQELs, then kills them all before it waits for any. The waits
 * share one deadline, so the time-out bounds the whole call and not each process.
 */
#include "Services/TerminationHandler.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "Utils/Base/BundleInfo.h"
#include "Utils/Log/QelLog.h"
#include "platform/Bundle/Bundle.h"

namespace QEL {

namespace {

constexpr const char* kBundleIdentifierKey = "CFBundleIdentifier";

// Without an identifier the call goes on: ObserveQELApplication then takes no process, and the
// public methods return true.
std::optional<std::string> OwnBundleIdentifier()
{
    auto identifier = GetBundleInfoPlistString(GetQELBundlePath(), kBundleIdentifierKey);
    if (identifier.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "No copies of QEL are known: " << identifier.get_error();
        return std::nullopt;
    }
    return std::move(identifier).get_value();
}

// Processes of other users are ruled out before their files are looked at. What counts is the
// bundle's identifier and not its path, so a copy in another folder matches too.
bool IsCopy(const Platform::RunningProcess& process, const std::string& bundleIdentifier)
{
    if (process.RealUserId() != getuid()) {
        return false;
    }
    const auto executable = process.ExecutablePath();
    if (!executable) {
        return false;
    }
    const auto identifier = GetBundleInfoPlistString(
        Base::FilePath(Platform::Bundle::BundleOfExecutable(*executable)), kBundleIdentifierKey);
    return !identifier.has_error() && identifier.get_value() == bundleIdentifier;
}

// Whole milliseconds for a wait: -1 (no limit) for an infinitely long
// time-out, 0 for one in the past.
int WaitMilliseconds(Base::TimeDelta timeout)
{
    if (timeout.is_inf()) {
        return timeout > Base::TimeDelta() ? -1 : 0;
    }
    // The lower bound keeps a negative time-out from turning into -1, which would mean no limit:
    // -5 ms becomes 0. The upper bound fits int: 3000000000 ms becomes 2147483647.
    const std::int64_t milliseconds =
        std::clamp<std::int64_t>(timeout.InMilliseconds(), 0, std::numeric_limits<int>::max());
    return static_cast<int>(milliseconds);
}

}  // namespace

bool TerminationHandler::TerminateRunningQELWithPID(int pid, Base::TimeDelta timeout)
{
    QEL_LOG(INFO, "VERBOSE") << "Terminating qel with PID: '" << pid << "'";
    // Has to come before the fetch, which compares each process with it.
    m_bundleIdentifier = OwnBundleIdentifier();
    FetchRunningQELWithPID(pid);
    return TerminateFetchedQELsWithTimeout(timeout);
}

bool TerminationHandler::TerminateRunningQELsWithTimeout(Base::TimeDelta timeout)
{
    m_bundleIdentifier = OwnBundleIdentifier();
    FetchOtherRunningQELs();
    return TerminateFetchedQELsWithTimeout(timeout);
}

void TerminationHandler::FetchRunningQELWithPID(int pid)
{
    ObserveQELApplication(Platform::RunningProcess::Open(pid));
}

void TerminationHandler::FetchOtherRunningQELs()
{
    for (const pid_t pid : Platform::ListProcessIds()) {
        // This process carries the identifier as well and would otherwise kill itself.
        if (pid != getpid()) {
            ObserveQELApplication(Platform::RunningProcess::Open(pid));
        }
    }
}

void TerminationHandler::ObserveQELApplication(std::unique_ptr<Platform::RunningProcess> process)
{
    // Open may have given no process. One that is not a copy is released when this method returns.
    if (process && m_bundleIdentifier && IsCopy(*process, *m_bundleIdentifier)) {
        m_runningQELs.push_back(std::move(process));
    }
}

bool TerminationHandler::TerminateFetchedQELsWithTimeout(Base::TimeDelta timeout)
{
    // A process whose Kill fails is dropped here and not waited for.
    std::erase_if(m_runningQELs, [](const auto& process) { return !process->Kill(); });
    if (m_runningQELs.empty()) {
        return true;
    }
    const int waitMs = WaitMilliseconds(timeout);
    // Not used when waitMs is -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const auto& process : m_runningQELs) {
        // Each wait gets what the earlier ones left: of 1000 ms, a first wait of 300 leaves 700.
        // Rounding up keeps a last part of a millisecond from becoming 0, and max keeps a passed
        // deadline from becoming a negative, unlimited wait.
        int left = waitMs;
        if (waitMs >= 0) {
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0));
        }
        if (!process->WaitForExit(left)) {
            // The processes behind this one are not waited for, but they have had their kill
            // already.
            return false;
        }
    }
    return true;
}

}  // namespace QEL
