#pragma once

// Runs a check in a forked child that cannot override file permissions:
// when the test runs as root the child first drops to the user and group
// "nobody" (65534), so permission failures happen as they do for an ordinary
// user. Files the check touches must be reachable by that user, and this
// process's TMPDIR may let nobody else in: a folder the check works in (its
// TMPDIR included) is an UnprivilegedFolder the test makes for it.

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace TestSupport {

inline constexpr uid_t kNobody = 65534;

// Makes the calling process the user and group "nobody" when it runs as
// root; does nothing otherwise. False when the change failed.
bool DropPrivileges();

// The check's result (0-255) as the child's exit status; -1 when the child
// could not be run or did not exit normally, 255 when it could not drop its
// privileges, 254 when the check threw. The child ends with _exit on every
// road (ForkedChild.h).
int RunUnprivileged(const std::function<int()>& check);

// Makes the user "nobody" the owner of the folder and of all it holds, links
// themselves rather than what they point to, except the folder kept and what
// it holds. Throws std::runtime_error when an entry cannot be given.
void GiveToNobody(const std::filesystem::path& folder, const std::filesystem::path& kept = {});

// A private folder (mode 0700) made by this process for an unprivileged
// check, and removed with everything in it on destruction. It sits where the
// user "nobody" can reach it: in the temporary folder (TMPDIR) when that user
// may pass through it, else in the system's one (P_tmpdir). When this process
// runs as root the folder belongs to the user "nobody", unless the test keeps
// it (Owner::ThisProcess: the test then opens to that user what the check
// must pass, and the check meets the test's files as another user's).
// Otherwise it is a folder of this user's in TMPDIR. Throws
// std::runtime_error when it cannot be made.
class UnprivilegedFolder {
public:
    enum class Owner { Nobody, ThisProcess };

    explicit UnprivilegedFolder(Owner owner = Owner::Nobody);
    ~UnprivilegedFolder();

    UnprivilegedFolder(const UnprivilegedFolder&) = delete;
    UnprivilegedFolder& operator=(const UnprivilegedFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Gives the user "nobody" the folder and what this process made in it
    // since (links themselves, not what they point to), when it runs as root.
    // Throws std::runtime_error when an entry cannot be given.
    void HandOver() const;

private:
    std::filesystem::path m_path;
};

}  // namespace TestSupport
