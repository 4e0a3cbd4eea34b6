/*
 * Exercises the named mutex across real processes, because record locks belong to a process and
 * two objects inside the test would not exclude each other. Helper starts the helper program and
 * talks to it through pipes: the line it prints tells whether it got the lock, and closing its
 * input makes a holder clean up and exit. Tests that need a holder read that line first, so the
 * lock is known to be taken before they go on. The fixture redirects the fixed temporary folder to
 * its own, where LockPath predicts each lock file.
 */
#include "Utils/Sync/SimpleNamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AssertRecorder.h"
#include "ScopedEnvironment.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "platform/Folders/Folders.h"

// Handed to the spawned helper, so that it inherits the folder override and uses the same lock
// files as the test.
extern char** environ;

namespace Utils::Sync {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The helper program as a child process, with its standard input and output
// connected to this test.
class Helper {
public:
    explicit Helper(std::vector<std::string> args)
    {
        args.insert(args.begin(), NAMED_MUTEX_HELPER);
        int input[2];
        int output[2];
        // Close-on-exec keeps the original pipe ends out of the helper, while the copies made onto
        // its standard input and output stay open. Otherwise the helper would hold the write end
        // of its own input and never see it close.
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The pointers lead into the strings of args, which must stay unchanged until the spawn; a
        // null pointer ends the list.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the helper's ends, so ReadLine meets end of file instead of waiting
        // forever once the helper is gone.
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }

    ~Helper()
    {
        // Reached with a live pid when nobody waited, for instance after a failed assertion; the
        // helper must not outlive the test holding the lock.
        if (m_pid > 0) {
            Kill();
        }
        CloseInput();
        close(m_output);
    }

    std::string ReadLine()
    {
        std::string line;
        char c;
        // End of file also ends the line, so a helper that printed nothing yields an empty string.
        while (read(m_output, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    void CloseInput()
    {
        if (m_input >= 0) {
            close(m_input);
            // Makes a second call, such as the destructor's, do nothing.
            m_input = -1;
        }
    }

    // Returns the raw waitpid status, which is 0 for a normal exit with code 0. The pid is
    // forgotten because its number may be reused once the child is reaped, and the destructor
    // would then kill a stranger.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

    void Kill()
    {
        // SIGKILL cannot be caught, so the helper never reaches its Destroy: the lock file stays
        // and only the system releases the lock.
        kill(m_pid, SIGKILL);
        Wait();
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

class SimpleNamedMutexTest : public ::testing::Test {
protected:
    // The file of a lock name for this user.
    std::filesystem::path LockPath(const std::string& name = "qel_lock") const
    {
        return m_folder.Path() / (name + "." + std::to_string(geteuid()));
    }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // Declared after m_folder because it needs that path, and so undone before the folder goes.
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
};

TEST_F(SimpleNamedMutexTest, CreatesAnOwnerOnlyLockFileAndNeverTruncatesOne)
{
    auto mutex = SimpleNamedMutex::Create();
    ASSERT_TRUE(mutex->CreateLocked(L"qel_lock"));
    EXPECT_TRUE(mutex->IsValid());
    struct stat status { };
    ASSERT_EQ(stat(LockPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);

    std::ofstream(LockPath("kept")) << "content";
    auto other = SimpleNamedMutex::Create();
    ASSERT_TRUE(other->CreateLocked(L"kept"));
    // "content" has 7 bytes; opening with truncation would leave 0.
    EXPECT_EQ(std::filesystem::file_size(LockPath("kept")), 7u);
}

TEST_F(SimpleNamedMutexTest, RefusesALinkOrAFileOfAnotherUser)
{
    TestSupport::TestLog log;
    std::ofstream(m_folder.Path() / "target") << "precious";
    // The link stands where the lock file belongs, so O_NOFOLLOW makes the open fail and the
    // target keeps its 8 bytes.
    std::filesystem::create_symlink(m_folder.Path() / "target", LockPath());
    auto mutex = SimpleNamedMutex::Create();
    EXPECT_FALSE(mutex->CreateLocked(L"qel_lock"));
    EXPECT_FALSE(mutex->IsValid());
    EXPECT_EQ(std::filesystem::file_size(m_folder.Path() / "target"), 8u);
    EXPECT_NE(log.Contents().find("SYNC | [" + LockPath().string() + "] Failed to create lock file: errno = "),
        std::string::npos);

    if (geteuid() != 0) {
        GTEST_SKIP() << "a file of another user can only be made as root";
    }
    // Root can open the file whatever its mode, so refusing it falls to the owner check.
    std::ofstream(LockPath("foreign")) << "";
    ASSERT_EQ(chown(LockPath("foreign").c_str(), TestSupport::kNobody, TestSupport::kNobody), 0);
    EXPECT_FALSE(mutex->CreateLocked(L"foreign"));
    EXPECT_FALSE(mutex->IsValid());
}

// Two users of a shared folder such as /tmp: each holds the lock of the
// same name, whether the other's holder runs or has left its file behind.
TEST_F(SimpleNamedMutexTest, UsersNeverShareALock)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user can only be played as root";
    }
    // Lets the other user create its own lock file in this folder.
    std::filesystem::permissions(m_folder.Path(), std::filesystem::perms(01777));
    // The other user's holder ends without removing its file, as the
    // program does.
    const auto takeAndLeave = [] { return SimpleNamedMutex::Create().release()->CreateLocked(L"qel_lock") ? 0 : 1; };
    ASSERT_EQ(TestSupport::RunUnprivileged(takeAndLeave), 0);

    auto mutex = SimpleNamedMutex::Create();
    EXPECT_TRUE(mutex->CreateLocked(L"qel_lock"));
    // The first run covered a file left behind; this one runs while the test's own process holds
    // its lock.
    EXPECT_EQ(TestSupport::RunUnprivileged(takeAndLeave), 0);
    const std::filesystem::path othersFile = m_folder.Path() / ("qel_lock." + std::to_string(TestSupport::kNobody));
    struct stat status { };
    ASSERT_EQ(stat(othersFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, TestSupport::kNobody);
    ASSERT_EQ(stat(LockPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(SimpleNamedMutexTest, TimeOutsDecideBetweenOneAttemptAndPolling)
{
    Helper holder({"hold", "qel_lock"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto mutex = SimpleNamedMutex::Create();
    EXPECT_FALSE(mutex->CreateLocked(L"qel_lock"));
    EXPECT_TRUE(mutex->IsValid());

    // A single attempt never sleeps: ten of them together take less time
    // than one 100 ms poll would, however the machine shares its time.
    for (const std::int64_t timeoutUs : {999, -999, -1000}) {
        const auto start = Clock::now();
        for (int attempt = 0; attempt < 10; ++attempt) {
            // 999 and -999 take the single attempt. -1000 is outside that range and counts as
            // already expired, so Lock returns without trying.
            EXPECT_FALSE(mutex->Lock(Base::TimeDelta::FromMicroseconds(timeoutUs))) << timeoutUs;
        }
        // Ten sleeps of 100 ms would add up to at least 1 s, so attempts that slept would fail
        // here.
        EXPECT_LT(Clock::now() - start, 1s) << timeoutUs;
    }
    // Polling waits at least one poll, or the time-out, and not much longer.
    for (const auto& [timeoutUs, atLeast] : {std::pair{1000, 100ms}, std::pair{300000, 300ms}}) {
        const auto start = Clock::now();
        // 1000 is the smallest positive value that polls: one 100 ms sleep, one try, then the time
        // is up. 300000 takes up to three sleeps.
        EXPECT_FALSE(mutex->Lock(Base::TimeDelta::FromMicroseconds(timeoutUs))) << timeoutUs;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, atLeast) << timeoutUs;
        EXPECT_LT(took, 10s) << timeoutUs;
    }
}

// A waiting process gets the lock soon after the holder releases it, whether
// the holder ends normally or is killed.
TEST_F(SimpleNamedMutexTest, WaiterGetsTheLockWhenTheHolderEndsOrDies)
{
    for (const bool killed : {false, true}) {
        Helper holder({"hold", "qel_lock"});
        ASSERT_EQ(holder.ReadLine(), "locked");
        auto mutex = SimpleNamedMutex::Create();
        ASSERT_FALSE(mutex->CreateLocked(L"qel_lock"));
        // The two endings test different paths. A normal end unlinks the file this mutex has open,
        // so Lock must notice and reopen the name; after a kill the file is still there and the
        // open descriptor stays good.
        if (killed) {
            holder.Kill();
        } else {
            holder.CloseInput();
            holder.Wait();
        }
        const auto start = Clock::now();
        EXPECT_TRUE(mutex->Lock(Base::TimeDelta::FromSeconds(60))) << "killed: " << killed;
        EXPECT_LT(Clock::now() - start, 30s);
        EXPECT_TRUE(std::filesystem::exists(LockPath()));

        // The lock is really held: a third process finds it taken.
        Helper third({"hold", "qel_lock"});
        EXPECT_EQ(third.ReadLine(), "busy") << "killed: " << killed;
        third.CloseInput();
        third.Wait();
        // Removes the file, so the next round starts without one.
        mutex->Destroy();
    }
}

TEST_F(SimpleNamedMutexTest, TwoProcessesNeverHoldTheLockAtOnce)
{
    const std::string log = (m_folder.Path() / "holders.log").string();
    Helper first({"contend", "qel_lock", "6", log});
    Helper second({"contend", "qel_lock", "6", log});
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Two helpers, six rounds each, two lines a round: 24.
    ASSERT_EQ(lines.size(), 24u);
    // Each "A" line must be followed directly by the "R" line of the same process: after "A 12"
    // only "R 12" will do. Overlapping holders would put the other's "A" in between.
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i][0], 'A') << "line " << i;
        EXPECT_EQ(lines[i + 1], "R" + lines[i].substr(1)) << "line " << i;
    }
}

TEST_F(SimpleNamedMutexTest, OnlyAHolderRemovesTheLockFile)
{
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;

    auto fresh = SimpleNamedMutex::Create();
    // Without an open file Destroy only checks its asserts, and none may fire on a fresh object.
    fresh->Destroy();
    EXPECT_TRUE(asserts.Reports().empty());

    auto mutex = SimpleNamedMutex::Create();
    ASSERT_TRUE(mutex->CreateLocked(L"qel_lock"));
    EXPECT_TRUE(mutex->Unlock());
    // After Unlock another process could already hold the lock on this file, so Destroy closes it
    // but leaves it in place.
    mutex->Destroy();
    EXPECT_FALSE(mutex->IsValid());
    EXPECT_TRUE(std::filesystem::exists(LockPath()));
    EXPECT_NE(log.Contents().find("SYNC | [" + LockPath().string() + "] Mutex is not locked, not removing"),
        std::string::npos);

    // Destroy returned the object to its initial state, so it can open the leftover file again
    // and, as holder, remove it this time.
    ASSERT_TRUE(mutex->CreateLocked(L"qel_lock"));
    mutex->Destroy();
    EXPECT_FALSE(std::filesystem::exists(LockPath()));
    EXPECT_FALSE(mutex->Unlock());
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(SimpleNamedMutexTest, AnObjectThatNeverLockedLeavesTheHoldersFile)
{
    Helper holder({"hold", "qel_lock"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto mutex = SimpleNamedMutex::Create();
    // The attempt fails but leaves the file open, which is the state Destroy has to handle here:
    // close, but do not unlink.
    ASSERT_FALSE(mutex->CreateLocked(L"qel_lock"));
    ASSERT_TRUE(mutex->IsValid());

    // Starts recording only now, so the exact comparison below sees just what Destroy logs.
    TestSupport::TestLog log;
    mutex->Destroy();
    EXPECT_FALSE(mutex->IsValid());
    EXPECT_TRUE(std::filesystem::exists(LockPath()));
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"SYNC | [" + LockPath().string() + "] Mutex is not locked, not removing"});
}

}  // namespace
}  // namespace Utils::Sync
