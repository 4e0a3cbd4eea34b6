/*
 * Answers questions about other processes without keeping any state between calls. Waiting polls
 * one opened process handle, and terminations go to a TerminationHandler made for the call. The
 * questions about a primary copy log a record and return a fixed answer.
 */
#include "Services/QELProcessUtilMac.h"

#include <chrono>
#include <thread>

#include "Services/TerminationHandler.h"
#include "Utils/Log/QelLog.h"
#include "platform/Process/RunningProcess.h"

namespace QEL {

namespace {

constexpr auto kProcessExitPollInterval = std::chrono::milliseconds(100);

}  // namespace

bool QELProcessUtilMac::WaitForProcessExit(std::int32_t pid, Base::TimeDelta timeout)
{
    const auto process = Platform::RunningProcess::Open(pid);
    if (!process || process->HasEnded()) {
        return true;
    }
    const Base::Time start = Base::Time::Now();
    for (;;) {
        // The time-out is tested before each sleep and the process after it, so a wait can overrun
        // by about one interval: with 250 milliseconds and a process that runs on, the tests fall
        // at about 0, 100, 200 and 300, and the last one returns false. A zero time-out returns
        // false without sleeping.
        if (Base::Time::Now() - start >= timeout) {
            return false;
        }
        std::this_thread::sleep_for(kProcessExitPollInterval);
        if (process->HasEnded()) {
            return true;
        }
    }
}

void QELProcessUtilMac::TerminateProcess(std::int32_t pid, Base::TimeDelta timeout)
{
    TerminationHandler().TerminateRunningQELWithPID(pid, timeout);
}

QELProcessUtil::QELProcess QELProcessUtilMac::GetPrimaryQEL()
{
    QEL_LOG(INFO, "VERBOSE") << "GetPrimaryQEL is not implemented.";
    return {};
}

bool QELProcessUtilMac::ShouldTakeoverPrimary(QELProcess /*process*/)
{
    QEL_LOG(INFO, "VERBOSE") << "ShouldTakeoverPrimary is not implemented.";
    return false;
}

util::BoolOrError QELProcessUtilMac::IsPrimaryInSameVersionAndDifferentArchitecture(QELProcess /*process*/)
{
    QEL_LOG(INFO, "VERBOSE") << "IsPrimaryInSameVersionAndDifferentArchitecture is not implemented.";
    return util::MakeError("Not implemented");
}

bool QELProcessUtilMac::TerminateProcessAndConfirm(std::int32_t pid, Base::TimeDelta timeout)
{
    TerminateProcess(pid, timeout);
    return true;
}

void QELProcessUtilMac::TerminateOtherInstances(Base::TimeDelta timeout)
{
    TerminationHandler().TerminateRunningQELsWithTimeout(timeout);
}

}  // namespace QEL
