#pragma once

// Whole-file reads for the code-signing layer's own use. A read takes only a
// regular file (it never waits on a FIFO nor reads a device) and never holds
// more than a bound the caller gives: the size is judged on the open file
// before anything is read, and again while reading, so a file that grows
// meanwhile is refused too.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <new>
#include <string>

#include "Utils/Base/value_or_error.h"

namespace Platform::CodeSigning {

// The largest signature read: a detached CMS signature with its signer's
// certificate and intermediates is a few kilobytes; this holds over a
// hundred certificates.
inline constexpr std::size_t kMaxSignatureSize = std::size_t{1} << 20;
// The largest signed content read whole: a bundle's resource list (one line
// of about 70 bytes plus the path per file: a runtime of 4,000 files lists
// about 0.5 MB) or a plain file given a detached signature.
inline constexpr std::size_t kMaxSignedContentSize = std::size_t{16} << 20;
// The largest certificate, key or name file read from the trust settings or
// a signing identity.
inline constexpr std::size_t kMaxCredentialFileSize = std::size_t{1} << 20;

// A file descriptor (negative: none), closed when it goes out of scope.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_fd(fd) { }
    ~ScopedFd()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Memory mapped from the system for each allocation and unmapped when it is
// freed. A thread's heap other than the main one keeps what is freed at its
// top as long as the process runs (once the heap's trim threshold has grown
// past it), so the large arrays of a check made on such a thread live here
// instead: the check gives them back whatever the heap's thresholds are.
template <typename T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() = default;
    template <typename U>
    explicit MappedAllocator(const MappedAllocator<U>&)
    {
    }

    T* allocate(std::size_t count)
    {
        void* memory = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t count) { munmap(memory, count * sizeof(T)); }

    friend bool operator==(const MappedAllocator&, const MappedAllocator&) = default;
};

using MappedBytes = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;

enum class FileReadFailure {
    // Missing, not a regular file, or unreadable.
    CannotRead,
    // Larger than the bound.
    TooLarge,
};

// The bytes of the regular file at path (links followed) when it holds at
// most maxSize of them.
util::ValueOrError<std::string, FileReadFailure> ReadFileBytes(const std::filesystem::path& path, std::size_t maxSize);

// The same, in memory mapped for it (see MappedAllocator).
util::ValueOrError<MappedBytes, FileReadFailure> ReadMappedFileBytes(
    const std::filesystem::path& path, std::size_t maxSize);

}  // namespace Platform::CodeSigning
