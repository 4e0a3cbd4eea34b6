#pragma once

// A lock held on a lock file with flock, from Acquire until the object goes.
//
// Guarantees:
// - An exclusive lock excludes every other holder of the same lock file, in
//   this process or another: each FileLock opens its own file description,
//   so threads wait for each other as processes do. A shared lock excludes
//   only exclusive holders.
// - Acquire waits without a time limit.
// - The lock file is opened without following a symbolic link and must be a
//   regular file owned by this user or by root (opening never waits on a
//   FIFO). It is never truncated and never removed (another process may hold
//   or wait on it).
// - An exclusive Acquire creates a missing lock file with mode 0600; a shared
//   Acquire opens it read-only and never creates it.

#include <string>

#include "Utils/Base/value_or_error.h"

namespace Platform {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    struct Failure {
        int errorNumber = 0;
        // What failed, for an error message; for a system error the text of
        // errorNumber.
        std::string message;
    };

    static util::ValueOrError<FileLock, Failure> Acquire(const std::string& path, Mode mode);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int descriptor);

    int m_descriptor = -1;
};

}  // namespace Platform
