/*
 * Builds the lock from a descriptor on a per-user file and a record lock over that file.
 * CreateLocked opens the file and then goes through Lock, whose attempts all run in TryLockOnce;
 * that checks after locking that the name still leads to the locked file. The path and the
 * descriptor are kept in step, while m_isLocked records whether this object may remove the file.
 * Destroy unlinks before it closes, since closing is what ends the lock.
 */
#include "Utils/Sync/SimpleNamedMutexPosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "platform/Folders/Folders.h"

namespace Utils::Sync {

namespace {

constexpr const char* kCategory = "SYNC";
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A lock file that keeps being replaced under our hands is given up on.
constexpr int kReopenAttempts = 3;

}  // namespace

std::unique_ptr<SimpleNamedMutex> SimpleNamedMutex::Create()
{
    return std::make_unique<SimpleNamedMutexPosix>();
}

SimpleNamedMutexPosix::~SimpleNamedMutexPosix()
{
    // An object destroyed while it holds the lock also removes the file; otherwise the file is
    // only closed.
    Destroy();
}

std::string SimpleNamedMutexPosix::PathText() const
{
    return m_lockFilePath ? m_lockFilePath->value() : "UNKNOWN";
}

int SimpleNamedMutexPosix::OpenLockFile() const
{
    int fd;
    do {
        fd = open(m_lockFilePath->value().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        QEL_LOG(ERROR, kCategory) << "[" << PathText() << "] Failed to create lock file: errno = " << errno;
        return -1;
    }
    // Asks the descriptor, not the path, so the checks judge the file that was really opened even
    // if the name changes meanwhile.
    struct stat status { };
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        QEL_LOG(ERROR, kCategory) << "[" << PathText()
                                  << "] Failed to create lock file: not a regular file owned by this user";
        close(fd);
        return -1;
    }
    return fd;
}

bool SimpleNamedMutexPosix::CreateLocked(const std::wstring& name)
{
    if (!base::IsWideStringValid(name)) {
        QEL_LOG(ERROR, kCategory) << "Failed to create lock file: the name is not valid text";
        return false;
    }
    // User 1000 asking for "qel_lock" gets the file "qel_lock.1000".
    m_lockFilePath =
        Base::FilePath(Platform::Folders::FixedTemporary()).Append(WideToUTF8(name) + "." + std::to_string(geteuid()));
    const int fd = OpenLockFile();
    if (fd < 0) {
        m_lockFilePath.reset();
        return false;
    }
    m_fd = fd;
    // A zero time-out means one attempt. When it fails while IsValid is true, a later Lock can
    // still succeed.
    return Lock(Base::TimeDelta());
}

bool SimpleNamedMutexPosix::SetLock(short type) const
{
    // Start 0 with length 0 covers the file to its end, however long, so an empty file can be
    // locked too. F_SETLK fails at once instead of waiting for another holder.
    struct flock request { };
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;
    int result;
    do {
        result = fcntl(m_fd, F_SETLK, &request);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool SimpleNamedMutexPosix::PathNamesOpenFile() const
{
    // Uses lstat because opening the path and closing it again would drop this process's record
    // lock on the file.
    struct stat open { };
    struct stat named { };
    return fstat(m_fd, &open) == 0 && lstat(m_lockFilePath->value().c_str(), &named) == 0 &&
        open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool SimpleNamedMutexPosix::TryLockOnce()
{
    // Say A and B have the same file open and A removes it: B's request then succeeds on a
    // nameless file, while C may create and lock a new one. Hence the comparison after locking.
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        if (!SetLock(F_WRLCK)) {
            return false;
        }
        if (PathNamesOpenFile()) {
            return true;
        }
        // The previous holder removed the file: this lock guards nothing.
        // Take the file that is under the name now.
        close(m_fd);
        m_fd = OpenLockFile();
        if (m_fd < 0) {
            // Destroy asserts that there is no path without a descriptor.
            m_lockFilePath.reset();
            return false;
        }
    }
    SetLock(F_UNLCK);
    return false;
}

bool SimpleNamedMutexPosix::Lock(Base::TimeDelta timeout)
{
    const std::int64_t timeoutUs = timeout.InMicroseconds();
    if (timeoutUs >= -999 && timeoutUs <= 999) {
        m_isLocked = m_fd >= 0 && TryLockOnce();
        return m_isLocked;
    }
    const Base::Time start = Base::Time::Now();
    // A time-out of -1 ms or less has already passed and ends here without a try.
    if (Base::Time::Now() - start >= timeout) {
        return false;
    }
    for (;;) {
        std::this_thread::sleep_for(kPollInterval);
        if (m_fd >= 0 && TryLockOnce()) {
            m_isLocked = true;
            return true;
        }
        // Checked only after a try: 250 ms gives tries at about 100, 200 and 300 ms.
        if (Base::Time::Now() - start >= timeout) {
            return false;
        }
    }
}

bool SimpleNamedMutexPosix::Unlock()
{
    if (m_fd < 0) {
        return false;
    }
    const bool unlocked = SetLock(F_UNLCK);
    if (unlocked) {
        // Another process may take the lock from now on, so this one must
        // no longer remove the file.
        m_isLocked = false;
    }
    return unlocked;
}

void SimpleNamedMutexPosix::Destroy()
{
    if (m_fd < 0) {
        QEL_ASSERT(!m_lockFilePath);
        QEL_ASSERT(!m_isLocked);
        return;
    }
    QEL_ASSERT(m_lockFilePath);
    // Removed before closing, while the lock still excludes everyone else.
    if (!m_isLocked) {
        QEL_LOG(WARNING, kCategory) << "[" << PathText() << "] Mutex is not locked, not removing";
    } else if (m_lockFilePath && PathNamesOpenFile() && unlink(m_lockFilePath->value().c_str()) != 0) {
        QEL_LOG(WARNING, kCategory) << "[" << PathText() << "] Failed to delete lock file: " << std::strerror(errno);
    }
    if (close(m_fd) != 0) {
        QEL_LOG(WARNING, kCategory) << "[" << PathText() << "] Failed to close named mutex file: errno = " << errno;
    }
    m_lockFilePath.reset();
    m_fd = -1;
    m_isLocked = false;
}

bool SimpleNamedMutexPosix::IsValid() const
{
    return m_fd >= 0;
}

}  // namespace Utils::Sync
