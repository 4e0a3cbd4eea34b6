/*
 * Runs QELProcessUtilMac against real child processes. Helpers started from made bundles play the
 * copies, while the same helper under another identifier and plain system commands play the
 * processes to be left alone. The tests call the utility and then ask the child objects whether
 * each process still runs and with what status it ended. Where a log record is part of the
 * behaviour, a TestLog made before the calls counts it.
 */
#include "Services/QELProcessUtilMac.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ProgramCopies.h"
#include "ScopedChildProcesses.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "platform/Process/ChildProcess.h"
#include "platform/Process/RunningProcess.h"

namespace QEL {
namespace {

// 128 plus the signal number is the shell's way of giving a death by signal; SIGKILL is 9, so a
// killed child is expected to report 137.
constexpr int kKilledStatus = 128 + 9;
constexpr auto kLongTimeout = Base::TimeDelta::FromSeconds(30);

using Clock = std::chrono::steady_clock;

class QELProcessUtilTest : public ::testing::Test {
protected:
    Platform::ChildProcess* StartCopy(const std::string& name, const std::vector<std::string>& arguments = {})
    {
        return m_processes.Start(m_copies.MakeBundle(name, QEL_COPY_HELPER), arguments);
    }

    TestSupport::ProgramCopies m_copies;
    // Members are destroyed in reverse order, so the owner of the child processes goes before the
    // bundles their executables lie in.
    TestSupport::ScopedChildProcesses m_processes;
    QELProcessUtilMac m_util;
};

TEST_F(QELProcessUtilTest, OtherInstancesKilledAndAwaitedOthersSurvive)
{
    auto* first = StartCopy("CorvaneQEL");
    auto* second = StartCopy("CopyTwo");
    // Neither of these two may be ended. The first runs the very same helper as the copies, so
    // only the bundle's identifier can tell it apart; the second lies in no made bundle at all.
    auto* otherBundle = m_processes.Start(m_copies.MakeBundle("Other", QEL_COPY_HELPER, "com.corvane.other"));
    auto* noBundle = m_processes.Start("/bin/sleep", {"30"});
    ASSERT_TRUE(first && second && otherBundle && noBundle);

    const auto start = Clock::now();
    m_util.TerminateOtherInstances(kLongTimeout);
    // Well before the time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));

    // Awaited: both have ended by the time the call returns.
    EXPECT_FALSE(first->IsRunning());
    // The status tells a kill from a helper that ended by itself, which would also no longer be
    // running.
    EXPECT_EQ(first->ExitStatus(), kKilledStatus);
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(second->ExitStatus(), kKilledStatus);
    EXPECT_TRUE(otherBundle->IsRunning());
    EXPECT_TRUE(noBundle->IsRunning());
}

TEST_F(QELProcessUtilTest, AnotherUsersCopySurvives)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a copy as another user";
    }
    auto* foreign = StartCopy("CorvaneQEL", {"other-user"});
    ASSERT_TRUE(foreign);
    const auto process = Platform::RunningProcess::Open(foreign->Pid());
    ASSERT_TRUE(process);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The new process does not have the other user's id at once. Until the change it would count
    // as a copy of this user and be killed, so the test waits up to 10 seconds for the real user
    // id before it calls the utility.
    while (process->RealUserId() != TestSupport::kNobody && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(process->RealUserId(), TestSupport::kNobody);

    m_util.TerminateOtherInstances(kLongTimeout);
    EXPECT_TRUE(foreign->IsRunning());
}

TEST_F(QELProcessUtilTest, TerminateProcessEndsOnlyACopy)
{
    TestSupport::TestLog log;
    auto* copy = StartCopy("CorvaneQEL");
    auto* other = m_processes.Start(m_copies.MakeBundle("Other", QEL_COPY_HELPER, "com.corvane.other"));
    ASSERT_TRUE(copy && other);

    // TerminateProcess returns nothing, so a refusal shows only in the child that still runs.
    m_util.TerminateProcess(other->Pid(), kLongTimeout);
    EXPECT_TRUE(other->IsRunning());
    EXPECT_TRUE(m_util.TerminateProcessAndConfirm(copy->Pid(), kLongTimeout));
    EXPECT_FALSE(copy->IsRunning());
    EXPECT_EQ(copy->ExitStatus(), kKilledStatus);
    EXPECT_EQ(log.Count("VERBOSE | Terminating qel with PID: '" + std::to_string(copy->Pid()) + "'"), 1);
}

TEST_F(QELProcessUtilTest, WaitForProcessExitTimings)
{
    auto* ended = m_processes.Start("/bin/true");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->WaitForExit(10000));
    // The one-second sleep ends while it is being waited for. The 600-second one outlasts its
    // 300-millisecond time-out, which the poll notices at its test after about three sleeps of 100
    // milliseconds.
    auto* endsSoon = m_processes.Start("/bin/sleep", {"1"});
    auto* runsOn = m_processes.Start("/bin/sleep", {"600"});
    ASSERT_TRUE(endsSoon && runsOn);

    struct Case {
        pid_t pid;
        Base::TimeDelta timeout;
        bool result;
        std::chrono::milliseconds atLeast;
    };
    // A wait ends once its process has ended (the one that ends soon stays
    // unreaped by this process, its parent), well before the long time-out,
    // or else at its time-out.
    const Case cases[] = {
        {ended->Pid(), kLongTimeout, true, std::chrono::milliseconds(0)},
        {endsSoon->Pid(), kLongTimeout, true, std::chrono::milliseconds(0)},
        {runsOn->Pid(), Base::TimeDelta::FromMilliseconds(300), false, std::chrono::milliseconds(300)},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(m_util.WaitForProcessExit(c.pid, c.timeout), c.result) << c.pid;
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, c.atLeast) << c.pid;
        EXPECT_LT(elapsed, std::chrono::seconds(15)) << c.pid;
    }
}

TEST_F(QELProcessUtilTest, PrimaryQuestionsAreNotImplemented)
{
    TestSupport::TestLog log;
    EXPECT_EQ(m_util.GetPrimaryQEL().pid, 0);
    // This process's own id is only a filler here: the implementation does not read the argument.
    EXPECT_FALSE(m_util.ShouldTakeoverPrimary({getpid()}));
    const auto answer = m_util.IsPrimaryInSameVersionAndDifferentArchitecture({getpid()});
    ASSERT_TRUE(answer.has_error());
    EXPECT_EQ(answer.get_error(), "Not implemented");
    EXPECT_EQ(log.Count("GetPrimaryQEL is not implemented."), 1);
    EXPECT_EQ(log.Count("ShouldTakeoverPrimary is not implemented."), 1);
    EXPECT_EQ(log.Count("IsPrimaryInSameVersionAndDifferentArchitecture is not implemented."), 1);
}

}  // namespace
}  // namespace QEL
