/*
 * Runs real programs such as /bin/sh and /bin/sleep through ChildProcess and checks what can be
 * seen from outside: exit status, timing, output files and error texts. Most tests start their
 * child with Start and then wait with a limit of ten seconds, so a child that hangs fails the test
 * instead of blocking it. The status is compared after a wait, when the child has been reaped.
 */
#include "platform/Process/ChildProcess.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"

namespace Platform {
namespace {

using TestSupport::ReadFileText;

// Uses argv[0] both as the file to run and as the name the child sees, so it must be a full path.
// A failed start is recorded as a test failure and gives null, which callers must check before
// they use the child.
std::unique_ptr<ChildProcess> Start(
    const std::vector<std::string>& argv, const std::optional<std::string>& workingDirectory = std::nullopt)
{
    auto child = ChildProcess::Spawn(argv[0], argv, workingDirectory);
    if (child.has_error()) {
        ADD_FAILURE() << child.get_error();
        return nullptr;
    }
    return std::move(child).get_value();
}

TEST(ChildProcessTest, ExitCodeAfterWait)
{
    auto child = Start({"/bin/sh", "-c", "exit 3"});
    ASSERT_TRUE(child);
    EXPECT_GT(child->Pid(), 0);
    EXPECT_TRUE(child->WaitForExit(10000));
    EXPECT_FALSE(child->IsRunning());
    EXPECT_EQ(child->ExitStatus(), 3);
    // The child has ended and been reaped, so this succeeds without sending a signal.
    EXPECT_TRUE(child->Terminate());
}

TEST(ChildProcessTest, WaitTimesOutThenTerminate)
{
    // This process blocking SIGTERM must not protect the child from it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t previous;
    // A blocked signal stays blocked across a plain spawn. If Spawn did not clear the mask, the
    // SIGTERM sent below would stay pending and sleep would run on for its 30 seconds.
    pthread_sigmask(SIG_BLOCK, &terminate, &previous);
    auto child = Start({"/bin/sleep", "30"});
    // Restored before the first assertion, which may leave the test early and would otherwise keep
    // SIGTERM blocked for later tests.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE(child);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->WaitForExit(200));
    // Only the lower bound is checked: the wait must not give up early, while a busy machine may
    // make it longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(child->IsRunning());
    EXPECT_EQ(child->ExitStatus(), std::nullopt);

    EXPECT_TRUE(child->Terminate());
    EXPECT_TRUE(child->WaitForExit(10000));
    EXPECT_EQ(child->ExitStatus(), 128 + SIGTERM);
}

TEST(ChildProcessTest, ArgumentsReachTheChildAsGivenInItsWorkingFolder)
{
    TestSupport::TempFolder folder;
    const std::string argument = "$(touch marker) `touch marker`; a b";
    // "sh" becomes $0 and the argument $1. The quoted "$1" is expanded once and not evaluated
    // again, so a marker file could appear only if another shell had read the argument on the way.
    // The relative name "out" also shows which folder the child works in.
    auto child = Start({"/bin/sh", "-c", "pwd > out; printf %s \"$1\" >> out", "sh", argument}, folder.Path().string());
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitForExit(10000));
    EXPECT_EQ(child->ExitStatus(), 0);
    EXPECT_EQ(ReadFileText(folder.Path() / "out"), folder.Path().string() + "\n" + argument);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "marker"));
}

TEST(ChildProcessTest, OwnEnvironmentAndOutputFiles)
{
    TestSupport::TempFolder folder;
    const std::string out = (folder.Path() / "out").string();
    const std::string err = (folder.Path() / "err").string();
    // Longer than the 10 bytes the child writes, so a file that was not emptied first would keep a
    // tail of the old text.
    TestSupport::WriteFileText(out, "old text that must go");
    ChildSetup setup;
    setup.environment = std::vector<std::string>{"ONLY=this"};
    setup.standardOutputFile = out;
    setup.standardErrorFile = err;
    // ${HOME-unset} prints "unset" only when HOME is missing, which proves that the given
    // environment replaces the inherited one instead of adding to it.
    auto child = ChildProcess::Spawn("/bin/sh", {"sh", "-c", "echo \"$ONLY${HOME-unset}\"; echo oops >&2"}, setup);
    ASSERT_TRUE(child.has_value()) << child.get_error();
    ASSERT_TRUE(child.get_value()->WaitForExit(10000));
    EXPECT_EQ(child.get_value()->ExitStatus(), 0);
    EXPECT_EQ(ReadFileText(out), "thisunset\n");
    EXPECT_EQ(ReadFileText(err), "oops\n");
    // Checked on err because the child's setup creates that file; out existed before and keeps the
    // mode it had.
    EXPECT_EQ(std::filesystem::status(err).permissions(), std::filesystem::perms(0600));
}

TEST(ChildProcessTest, SpawnFailures)
{
    EXPECT_EQ(ChildProcess::Spawn("/nonexistent/tool", {"tool"}, std::nullopt).get_error(),
        "Unable to start '/nonexistent/tool': No such file or directory");
    // The program exists and the working folder does not: a failure to change folder is also
    // reported by Spawn, under the name of the executable.
    EXPECT_EQ(ChildProcess::Spawn("/bin/true", {"true"}, std::string("/nonexistent")).get_error(),
        "Unable to start '/bin/true': No such file or directory");
}

TEST(ChildProcessTest, FindByExecutable)
{
    auto child = Start({"/bin/sleep", "30"});
    ASSERT_TRUE(child);
    auto found = FindProcessesByExecutable("/bin/sleep");
    EXPECT_NE(std::find(found.begin(), found.end(), child->Pid()), found.end());

    ASSERT_TRUE(child->Terminate());
    ASSERT_TRUE(child->WaitForExit(10000));
    // WaitForExit has reaped the child, so its entry in /proc is gone; other sleep processes may
    // still be found, hence the search for this id alone.
    found = FindProcessesByExecutable("/bin/sleep");
    EXPECT_EQ(std::find(found.begin(), found.end(), child->Pid()), found.end());
    EXPECT_TRUE(FindProcessesByExecutable("/nonexistent/tool").empty());
}

TEST(ChildProcessTest, BundleExecutable)
{
    EXPECT_EQ(BundleExecutablePath("/Applications/Foo.app"), "/Applications/Foo.app/Contents/MacOS/Foo");
    EXPECT_EQ(BundleExecutablePath("/Applications/Foo.app/"), "/Applications/Foo.app/Contents/MacOS/Foo");
    EXPECT_EQ(BundleExecutablePath("/a/My App.app"), "/a/My App.app/Contents/MacOS/My App");
}

}  // namespace
}  // namespace Platform
