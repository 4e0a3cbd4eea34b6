#pragma once

// Facts about the machine, the operating system and the user running this
// process, read from the system on every call (nothing is cached).
//
// - Machine id: the 32 hexadecimal digits of "/etc/machine-id" (or, when that
//   file is missing or unreadable, "/var/lib/dbus/machine-id") written as an
//   upper-case 8-4-4-4-12 UUID. A file that does not hold exactly 32
//   hexadecimal digits (one trailing line end allowed) gives no id.
// - Kernel version: the leading numbers of the uname release, e.g. "6.1.0"
//   of "6.1.0-18-amd64"; missing numbers are 0.
// - OS name: PRETTY_NAME of "/etc/os-release" (or "/usr/lib/os-release").
// - Machine architecture: the uname machine name as the kernel reports it;
//   the process's own build never changes the answer.
// - Login name: getlogin(), or, when the process has no controlling terminal
//   (services, CI), the password-database name of the effective user.

#include <optional>
#include <string>

#include "Utils/Base/value_or_error.h"

namespace Platform::MachineFacts {

struct KernelVersion {
    long major = 0;
    long minor = 0;
    long patch = 0;
};

// The error of the last file tried says what failed.
util::ValueOrError<std::string> MachineId();
// The same, read from one given file.
util::ValueOrError<std::string> MachineIdFromFile(const std::string& path);

std::optional<KernelVersion> GetKernelVersion();
std::optional<std::string> OsPrettyName();
util::ValueOrError<std::string> MachineArchitecture();
std::optional<std::string> LoginName();

}  // namespace Platform::MachineFacts
