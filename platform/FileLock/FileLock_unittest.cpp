#include "platform/FileLock/FileLock.h"

#include "FileText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace Platform {
namespace {

using Mode = FileLock::Mode;
using namespace std::chrono_literals;

FileLock AcquireOk(const std::string& path, Mode mode)
{
    auto lock = FileLock::Acquire(path, mode);
    if (lock.has_error()) {
        throw std::runtime_error("Acquire failed: " + lock.get_error().message);
    }
    return std::move(lock).get_value();
}

// Whether a second Acquire in `mode` is still waiting after `patience` as
// long as `held` is kept; the waiting thread is let go before returning. It
// stops looking as soon as the second Acquire succeeds, so a long patience
// costs nothing when the lock is granted, and a slow thread start on a busy
// machine cannot pass for waiting.
bool SecondAcquireWaits(const std::string& path, FileLock held, Mode mode, std::chrono::milliseconds patience)
{
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        FileLock second = AcquireOk(path, mode);
        acquired = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!acquired && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const bool waited = !acquired;
    {
        FileLock released = std::move(held);
    }
    waiter.join();
    EXPECT_TRUE(acquired);
    return waited;
}

class FileLockTest : public testing::Test {
protected:
    std::string LockPath() const { return (m_folder.Path() / "data.plist.lock").string(); }

    TestSupport::TempFolder m_folder;
};

TEST_F(FileLockTest, ExclusiveExcludesEveryOtherHolderInThisProcessToo)
{
    const std::string path = LockPath();
    // Waiting is shown by a second Acquire still blocked after a while; not
    // waiting by one that succeeds well within a generous limit.
    EXPECT_TRUE(SecondAcquireWaits(path, AcquireOk(path, Mode::Exclusive), Mode::Exclusive, 100ms));
    EXPECT_TRUE(SecondAcquireWaits(path, AcquireOk(path, Mode::Exclusive), Mode::Shared, 100ms));
    EXPECT_TRUE(SecondAcquireWaits(path, AcquireOk(path, Mode::Shared), Mode::Exclusive, 100ms));
    EXPECT_FALSE(SecondAcquireWaits(path, AcquireOk(path, Mode::Shared), Mode::Shared, 10s));
}

TEST_F(FileLockTest, ExclusiveCreatesThePrivateLockFileAndNeverTruncatesIt)
{
    const std::string path = LockPath();
    {
        FileLock lock = AcquireOk(path, Mode::Exclusive);
        struct stat status { };
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    std::ofstream(path) << "kept";
    {
        FileLock lock = AcquireOk(path, Mode::Exclusive);
    }
    EXPECT_EQ(TestSupport::ReadFileText(path), "kept");
}

TEST_F(FileLockTest, RefusedLockFiles)
{
    const std::string path = LockPath();
    FileLock::Failure failure = FileLock::Acquire(path, Mode::Shared).get_error();
    EXPECT_EQ(failure.errorNumber, ENOENT) << "a shared lock never creates the file";
    EXPECT_EQ(failure.message, std::strerror(ENOENT));

    const std::string target = (m_folder.Path() / "target").string();
    std::ofstream(target) << "x";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    failure = FileLock::Acquire(path, Mode::Exclusive).get_error();
    EXPECT_EQ(failure.errorNumber, ELOOP);

    const std::string fifo = (m_folder.Path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Mode mode : {Mode::Exclusive, Mode::Shared}) {
        // Opening the FIFO does not wait for a writer.
        failure = FileLock::Acquire(fifo, mode).get_error();
        EXPECT_EQ(failure.errorNumber, EPERM);
        EXPECT_NE(failure.message.find("is not a regular file owned by this user or root"), std::string::npos);
    }
}

}  // namespace
}  // namespace Platform
