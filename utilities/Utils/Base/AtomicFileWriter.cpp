/*
 * Replaces a file through a temporary file beside it, so that the target's name leads to either
 * the old or the new content. A write first removes leftovers, then stops if the target already
 * holds the content; otherwise it creates, fills, flushes and closes the temporary file and
 * renames it over the target. From its creation until the rename, a TemporaryFile object owns the
 * name and unlinks it on each early return. The order of these steps is what protects the old
 * file.
 */
#include "Utils/Base/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Utils/Common/ScopedHandle.h"
#include "platform/Process/TestKillPoint.h"

namespace Base {

namespace {

constexpr std::size_t kCompareChunkSize = 65536;

// Reads errno, so call it straight after the failed call. In a return statement the message is
// built before the destructors run, and their unlink or close cannot change it.
util::VoidOrError SystemError(const char* label)
{
    return util::MakeError(std::string(label) + ": " + std::strerror(errno));
}

// Removes the temporary file unless the rename has consumed it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) { }
    ~TemporaryFile()
    {
        if (!m_path.empty()) {
            unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_path; }
    void Consumed() { m_path.clear(); }

private:
    std::string m_path;
};

bool WriteAll(int descriptor, const std::string& content)
{
    std::size_t written = 0;
    // write may take fewer bytes than offered: if it takes 4 of 10, the next pass offers the
    // remaining 6 from offset 4. Empty content needs no call.
    while (written < content.size()) {
        const ssize_t result = write(descriptor, content.data() + written, content.size() - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Whether `path` is a regular file, not a link, holding exactly `content`.
bool HoldsExactly(const std::string& path, const std::string& content)
{
    // O_NOFOLLOW makes the open fail on a link, which then counts as different. O_NONBLOCK keeps
    // the open from waiting for a writer when the path is a FIFO.
    const Util::ScopedHandle file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!file.IsValid() || fstat(file.raw_handle(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != content.size()) {
        return false;
    }
    char chunk[kCompareChunkSize];
    std::size_t compared = 0;
    for (;;) {
        const ssize_t count = read(file.raw_handle(), chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // The file may have shrunk since fstat, so reaching its end counts as equal only if
            // all of the content was compared. A read error counts as different and leads to a
            // rewrite.
            return count == 0 && compared == content.size();
        }
        const auto length = static_cast<std::size_t>(count);
        // The length test must come first: if the file has grown since fstat, it keeps memcmp
        // inside content.
        if (length > content.size() - compared || std::memcmp(chunk, content.data() + compared, length) != 0) {
            return false;
        }
        compared += length;
    }
}

mode_t ModeToKeep(const std::string& path, mode_t modeForNewFile)
{
    struct stat status { };
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits. stat
    // follows links, so a link yields the mode of its target.
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : modeForNewFile;
}

void FlushFolder(const FilePath& path)
{
    // The rename is an entry in the folder, so the folder is flushed too. Failure is ignored
    // because the new file is already in place.
    const int folder = open(path.DirName().value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// mkstemp replaces the six X's with letters and digits.
constexpr char kTemporarySuffix[] = ".XXXXXX";
constexpr std::size_t kRandomLength = 6;
constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;

// Whether `entry` is a name mkstemp makes from `name` + kTemporarySuffix.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + ".";
    // For "doc" the entry must have 4 + 6 characters, as "doc.aZ09xY" has. The size test also
    // keeps the iterator offset within the entry.
    return entry.size() == prefix.size() + kRandomLength && entry.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
            [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

void RemoveLeftovers(const FilePath& path, WriterLock lock)
{
    DIR* folder = opendir(path.DirName().value().c_str());
    if (folder == nullptr) {
        return;
    }
    const std::string name = path.BaseName().value();
    const std::time_t dayAgo = std::time(nullptr) - kSecondsPerDay;
    while (const dirent* entry = readdir(folder)) {
        struct stat status { };
        if (!IsTemporaryNameOf(entry->d_name, name) ||
            fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        if (lock == WriterLock::Held || status.st_mtime < dayAgo) {
            unlinkat(dirfd(folder), entry->d_name, 0);
        }
    }
    closedir(folder);
}

}  // namespace

util::VoidOrError WriteFileAtomically(
    const FilePath& path, const std::string& content, mode_t modeForNewFile, WriterLock lock)
{
    // Must run before this write creates its own temporary file, which under WriterLock::Held
    // would match and be removed. It also runs when the content turns out to be unchanged.
    RemoveLeftovers(path, lock);
    const std::string target = path.value();
    if (HoldsExactly(target, content)) {
        return util::Success();
    }
    std::string pattern = target + kTemporarySuffix;
    // mkostemp writes the chosen name into pattern, which is why the guard below is built from it
    // afterwards.
    Util::ScopedHandle file(mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.IsValid()) {
        return SystemError("mkstemp");
    }
    TemporaryFile temporary(pattern);

    if (!WriteAll(file.raw_handle(), content)) {
        return SystemError("write");
    }
    // mkstemp files start with owner-only access. fchmod sets the exact bits, without the umask.
    if (fchmod(file.raw_handle(), ModeToKeep(target, modeForNewFile)) != 0) {
        return SystemError("fchmod");
    }
    // Flushed before the rename; otherwise a system crash could leave the target's name on
    // incomplete data.
    if (fsync(file.raw_handle()) != 0) {
        return SystemError("fsync");
    }
    Platform::KillIfTestAsksAfter("temporary-flushed");
    // Release gives up ownership so that the descriptor is closed once, here, where an error can
    // still stop the rename.
    if (close(file.Release()) != 0) {
        return SystemError("close");
    }
    if (rename(temporary.Path().c_str(), target.c_str()) != 0) {
        return SystemError("rename");
    }
    temporary.Consumed();
    FlushFolder(path);
    return util::Success();
}

}  // namespace Base
