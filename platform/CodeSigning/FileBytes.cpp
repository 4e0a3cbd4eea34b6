/*
 * Reads a whole regular file into a string, with one template doing the work for both an ordinary
 * string and one in mapped memory. The descriptor is opened first and then judged through fstat,
 * so the file that passes the checks is the very one that is read. The loop ends only when read
 * returns 0, and the buffer is cut to the bytes that came.
 */
#include "platform/CodeSigning/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Platform::CodeSigning {

namespace {

template <typename Bytes>
util::ValueOrError<Bytes, FileReadFailure> ReadBytes(const std::filesystem::path& path, std::size_t maxSize)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info { };
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return util::MakeError(FileReadFailure::CannotRead);
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxSize) {
        return util::MakeError(FileReadFailure::TooLarge);
    }
    // One byte more than the bound tells a file that grew past it.
    Bytes bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t length = 0;
    while (true) {
        // A full buffer means the file held more than its size said. With maxSize 10 and a 10-byte
        // file, 11 bytes are allocated; an eleventh byte read fills them and is refused here.
        if (length == bytes.size()) {
            if (length > maxSize) {
                return util::MakeError(FileReadFailure::TooLarge);
            }
            // Since length is at most maxSize here, maxSize + 1 is always larger and the buffer
            // grows on each pass.
            bytes.resize(std::min(maxSize + 1, std::max<std::size_t>(length * 2, 4096)));
        }
        const ssize_t got = read(fd.get(), bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return util::MakeError(FileReadFailure::CannotRead);
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace

util::ValueOrError<std::string, FileReadFailure> ReadFileBytes(const std::filesystem::path& path, std::size_t maxSize)
{
    return ReadBytes<std::string>(path, maxSize);
}

util::ValueOrError<MappedBytes, FileReadFailure> ReadMappedFileBytes(
    const std::filesystem::path& path, std::size_t maxSize)
{
    return ReadBytes<MappedBytes>(path, maxSize);
}

}  // namespace Platform::CodeSigning
