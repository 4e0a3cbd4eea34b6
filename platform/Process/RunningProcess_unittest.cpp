/*
 * Opens real child processes through RunningProcess and checks the facts, the waiting and the
 * killing. ChildProcess starts and finally reaps them, so the tests can tell a process that has
 * ended but is not yet collected from one whose id is free again.
 */
#include "platform/Process/RunningProcess.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Process/ChildProcess.h"

namespace Platform {
namespace {

std::unique_ptr<ChildProcess> StartSleep()
{
    auto child = ChildProcess::Spawn("/bin/sleep", {"sleep", "30"}, std::nullopt);
    EXPECT_FALSE(child.has_error());
    return child.has_error() ? nullptr : std::move(child).get_value();
}

TEST(RunningProcessTest, FactsWhileRunningAndKillEndsIt)
{
    auto child = StartSleep();
    ASSERT_TRUE(child);
    auto process = RunningProcess::Open(child->Pid());
    ASSERT_TRUE(process);
    EXPECT_EQ(process->Pid(), child->Pid());
    EXPECT_FALSE(process->HasEnded());
    // Must time out: sleep runs for 30 seconds, far longer than these 50 ms.
    EXPECT_FALSE(process->WaitForExit(50));
    EXPECT_EQ(process->RealUserId(), getuid());
    // The link in /proc names the resolved file, so /bin/sleep is resolved for the comparison as
    // well.
    EXPECT_EQ(process->ExecutablePath(), std::filesystem::canonical("/bin/sleep").string());

    EXPECT_TRUE(process->Kill());
    // Not yet collected by this process, its parent: a zombie counts as ended.
    EXPECT_TRUE(process->WaitForExit(10000));
    // The zombie still has its folder in /proc; the answer is empty because HasEnded is asked
    // after the read.
    EXPECT_EQ(process->RealUserId(), std::nullopt);
    EXPECT_EQ(process->ExecutablePath(), std::nullopt);
    EXPECT_TRUE(process->Kill());
    // Only now is the child reaped, and its status shows signal 9, SIGKILL.
    EXPECT_TRUE(child->WaitForExit(10000));
    EXPECT_EQ(child->ExitStatus(), 128 + 9);
}

TEST(RunningProcessTest, NoProcessUnderTheId)
{
    EXPECT_EQ(RunningProcess::Open(0), nullptr);
    EXPECT_EQ(RunningProcess::Open(-1), nullptr);
    auto child = ChildProcess::Spawn("/bin/true", {"true"}, std::nullopt);
    ASSERT_FALSE(child.has_error());
    // WaitForExit reaps the child and so frees its id; before that, Open would still find the
    // zombie.
    ASSERT_TRUE(child.get_value()->WaitForExit(10000));
    EXPECT_EQ(RunningProcess::Open(child.get_value()->Pid()), nullptr);
}

TEST(RunningProcessTest, ListHoldsThisProcess)
{
    const auto ids = ListProcessIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), getpid()), ids.end());
}

}  // namespace
}  // namespace Platform
