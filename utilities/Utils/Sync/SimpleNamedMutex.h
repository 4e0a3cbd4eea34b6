#pragma once

// A lock shared by every process of this user that uses the same name: a
// POSIX write lock on the lock file "<name>.<effective uid>" in the fixed
// temporary folder. The system drops the lock when its holder ends, however
// it ends.
//
// Guarantees:
// - At most one process of a user holds the lock of a name at any time.
//   (Record locks belong to the process: objects and threads of one process
//   share it.) Users never share a lock file, so one user's lock, or the file
//   it leaves, never keeps another user from the lock of the same name.
// - The lock file is opened without following a symbolic link, created with
//   mode 0600, never truncated, and used only when it is a regular file owned
//   by this user.
// - The file is removed only by a holder of the lock, while it still holds
//   it; a process that then gets the lock on the removed file notices and
//   takes the lock on the file now under the name instead.
// - An object is used from one thread at a time.

#include <memory>
#include <string>

#include "Utils/Base/Time.h"

namespace Utils::Sync {

class SimpleNamedMutex {
public:
    static std::unique_ptr<SimpleNamedMutex> Create();

    virtual ~SimpleNamedMutex() = default;
    // Opens the lock file and tries once to take the lock; true when this
    // process holds it. The file stays open either way, for a later Lock.
    virtual bool CreateLocked(const std::wstring& name) = 0;
    // Takes the lock, waiting up to the time-out: a time-out within one
    // millisecond of zero tries once at once; otherwise the lock is tried
    // every 100 milliseconds, after the first wait.
    virtual bool Lock(Base::TimeDelta timeout) = 0;
    // Releases the lock; the file then stays in place.
    virtual bool Unlock() = 0;
    // Removes the lock file when the lock is held, closes it and returns to
    // the initial state.
    virtual void Destroy() = 0;
    virtual bool IsValid() const = 0;
};

}  // namespace Utils::Sync
