#pragma once

// Runs a check in a forked child that cannot override file permissions:
// when the test runs as root the child first drops to the user and group
// "nobody" (65534), so permission failures happen as they do for an ordinary
// user. Files the check touches must be reachable by that user.

#include <sys/types.h>

#include <functional>

namespace TestSupport {

inline constexpr uid_t kNobody = 65534;

// Makes the calling process the user and group "nobody" when it runs as
// root; does nothing otherwise. False when the change failed.
bool DropPrivileges();

// The check's result (0-255) as the child's exit status; -1 when the child
// could not be run or did not exit normally, 255 when it could not drop its
// privileges.
int RunUnprivileged(const std::function<int()>& check);

}  // namespace TestSupport
