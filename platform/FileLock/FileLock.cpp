/*
 * Takes a flock in four steps: open the path, give the descriptor to a FileLock, check what was
 * opened, then wait for the lock. The object owns the descriptor from the second step on, so a
 * later failure closes it, and closing it is also what ends the lock.
 */
#include "platform/FileLock/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform {

namespace {

FileLock::Failure SystemFailure(int errorNumber)
{
    return {errorNumber, std::strerror(errorNumber)};
}

int Open(const std::string& path, FileLock::Mode mode)
{
    // O_NONBLOCK: opening a FIFO never waits for a writer (it is refused
    // after opening); flock still waits.
    constexpr int kCommon = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (mode == FileLock::Mode::Exclusive) {
        return open(path.c_str(), O_RDWR | O_CREAT | kCommon, 0600);
    }
    return open(path.c_str(), O_RDONLY | kCommon);
}

bool IsAcceptableLockFile(int descriptor)
{
    // Looks at the open descriptor instead of the path, so the file checked is the file that gets
    // locked.
    struct stat status { };
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_uid == geteuid() || status.st_uid == 0);
}

}  // namespace

util::ValueOrError<FileLock, FileLock::Failure> FileLock::Acquire(const std::string& path, Mode mode)
{
    const int descriptor = Open(path, mode);
    if (descriptor < 0) {
        return util::MakeError(SystemFailure(errno));
    }
    FileLock lock(descriptor);
    if (!IsAcceptableLockFile(descriptor)) {
        return util::MakeError(
            Failure{EPERM, "lock file '" + path + "' is not a regular file owned by this user or root"});
    }
    const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    // A signal handler can interrupt the wait with EINTR; the wait is then taken up again, while
    // another error ends it.
    while (flock(descriptor, operation) != 0) {
        if (errno != EINTR) {
            return util::MakeError(SystemFailure(errno));
        }
    }
    return lock;
}

FileLock::FileLock(int descriptor) : m_descriptor(descriptor) { }

// -1 marks an object without a descriptor, so the moved-from one closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) { }

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // Without this test a self-move would close the descriptor and drop the lock.
    if (this != &other) {
        if (m_descriptor >= 0) {
            close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

}  // namespace Platform
