#pragma once

// Whether replacing an installed copy of the program by this build, or
// running this build in place of another program or process, would switch
// processor architecture, and whether that is allowed. A failed architecture
// query is no reason to refuse: the "Allowed" questions then answer true.

#include "Utils/Base/FilePath.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/value_or_error.h"

// From the other side's architecture to this build's: X64ToX86 means the
// other is x64 and this build x86.
enum class CrossArchitectureSwitchType { None = 0, X64ToX86 = 1, X86ToX64 = 2 };

namespace StartUp {

// "None", "X64ToX86", "X86ToX64"; any other value reports an assertion and
// gives "<UNKNOWN>".
const char* CrossArchitectureSwitchTypeToString(CrossArchitectureSwitchType type);

// Errors: "[<path>] Unable to detect image architecture: <why>" and
// "[<handle>] Unable to detect process architecture: <why>".
util::ValueOrError<CrossArchitectureSwitchType> GetCrossArchitectureSwitchTypeForProcessImage(
    const Base::FilePath& image);
util::ValueOrError<CrossArchitectureSwitchType> GetCrossArchitectureSwitchTypeForProcess(
    util::SerializableProcessHandle process);

// None is always allowed; another switch only when running as installer.
// A switch is logged (INFO, "STARTUP") with the decision.
bool IsArchitectureSwitchAllowed(CrossArchitectureSwitchType type, bool runningAsInstaller);
bool IsArchitectureSwitchAllowedFor(const Base::FilePath& image, bool runningAsInstaller);
bool IsArchitectureSwitchAllowedFor(util::SerializableProcessHandle process, bool runningAsInstaller);

// Whether this process may take the single-instance lock: false only when it
// was started to install an application ("--install-application" with a
// value, after "=" or as the next argument). Reads the arguments the process
// was started with, so it answers before main runs; any thread.
bool ShouldAcquireMutex();

}  // namespace StartUp
