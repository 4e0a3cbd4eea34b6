#pragma once

// Facts about the environment of this process: the operating system, the
// user, the machine, environment variables and the program's own version.
// Every function may be called from any thread.

#include <string>

#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/value_or_error.h"

namespace Utils::Environment {

// A directory value from the registry or the desktop-owner settings as an
// absolute path. The value is expanded first (ExpandEnvironmentVariables; a
// refused expansion leaves it as it was). An absolute result is returned; a
// relative one is refused (empty text and a WARNING record) when
// rejectRelative is set, and otherwise joined to the working directory (used
// as it is, after a WARNING record, when the working directory is unknown or
// its name is not UTF-8).
// An empty value is returned unchanged.
std::wstring CleanDirectoryValue(std::wstring value, bool rejectRelative);

// The SHA-256 of the login name (UTF-8) as 64 lower-case hexadecimal digits;
// the hash of the empty text when there is no login name.
std::wstring GetHashedUserName();

// The "CFBundleVersion" of the program's bundle. The bundle is read on the
// first call only, even when several threads make it together; that first
// result, value or error, is the answer for the life of the process.
util::ValueOrError<Base::FixedVersion> GetQELVersion();
// Tests only: forgets the version read, so the next call reads the bundle again.
void ResetQELVersionForTesting();

// The platform name the maker's services expect: "mac".
std::string GetOSType();
// "major.minor.patch" of the running kernel; "0.0.0" when unknown.
std::string GetOSVersion();
// The operating system's name ("Debian GNU/Linux 12 (bookworm)"); when it
// cannot be read, an ERROR record and GetOSVersion().
std::string GetOSVersionPrettyNameOrRawVersion();

// The variable's value, empty when it is unset; always true. A value that is
// not UTF-8 comes with each undecodable piece replaced by U+FFFD.
bool GetEnvironmentVariable(const std::wstring& name, std::wstring* value);

// Expands variables, "~" and quoting the way the shell expands words; several
// resulting words are joined by one blank. Command substitution ("$(...)"
// and backquotes) is never carried out: text holding one, like any text the
// expansion refuses, that yields no word, that has no UTF-8 form or that
// takes in a value that is not UTF-8, is left unchanged and the answer is
// false.
bool ExpandEnvironmentVariables(std::wstring* text);

util::ValueOrError<util::SerializableProcessId> GetCurrentSerializableProcessId();

// The login name, or the effective user's name when the process has no
// controlling terminal; kept after the first success. Empty, with an ERROR
// record, when neither is known. A name that is not UTF-8 comes with each
// undecodable piece replaced by U+FFFD.
std::wstring GetUserName();

// The machine id as an upper-case 8-4-4-4-12 UUID, read on every call;
// empty, with an ERROR record, when it cannot be read.
std::wstring GetMachineGuid();

}  // namespace Utils::Environment
