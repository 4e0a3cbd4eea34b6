#pragma once

// The well-known folders of the user and of the machine.
//
// - User Application Support: $XDG_DATA_HOME when it is an absolute path,
//   otherwise ".local/share" in the home folder.
// - Machine Application Support: "/etc/xdg". XDG_CONFIG_DIRS is never
//   consulted, since any user process can set it and the machine folder holds
//   the administrator's policy. Debug builds (the test build) honour the
//   test-only variable QEL_TEST_MACHINE_APP_SUPPORT when it is absolute.
// - User configuration: $XDG_CONFIG_HOME when it is an absolute path,
//   otherwise ".config" in the home folder.
// - User Applications: "Applications" in the home folder.
// - Home: $HOME when it is absolute, otherwise the user's entry in the
//   password database.
// - Fixed temporary folder: "/tmp", where other processes look for files
//   under fixed names (lock files, message-bus sockets). Debug builds honour
//   the test-only variable QEL_TEST_FIXED_TMP when it is absolute, so tests
//   of such names can run in parallel.
// Each answer is nullopt when the folder cannot be determined. Nothing is
// cached: every call reads the environment as it is then.

#include <optional>
#include <string>

namespace Platform::Folders {

inline constexpr const char* kMachineAppSupportTestVariable = "QEL_TEST_MACHINE_APP_SUPPORT";
inline constexpr const char* kFixedTemporaryTestVariable = "QEL_TEST_FIXED_TMP";

std::optional<std::string> Home();
std::optional<std::string> UserApplicationSupport();
std::optional<std::string> MachineApplicationSupport();
std::optional<std::string> UserConfiguration();
std::optional<std::string> UserApplications();
std::string FixedTemporary();

}  // namespace Platform::Folders
