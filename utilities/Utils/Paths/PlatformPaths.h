#pragma once

// The platform's well-known places for the program: its working folder, its
// bundle, its data folders and the default folders for runtimes and for its
// own installation. Folder names below the platform folders are fixed.

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Paths {

// Places for shortcuts. No folder belongs to them on this platform.
enum class PlatformPath { Desktop = 0, StartMenuPrograms = 1, AutoStart = 2 };
enum class PlatformPathType { CurrentUser = 0, AllUsers = 1 };

// The names "Desktop", "StartMenuPrograms", "AutoStart", "CurrentUser" and
// "AllUsers"; any other value reports an assertion and gives "<UNKNOWN>".
const char* PlatformPathToString(PlatformPath path);
const char* PlatformPathTypeToString(PlatformPathType type);

// The current working folder; error "Error fetching current path".
util::ValueOrError<Base::FilePath> GetBinaryDirectory();
// "Corvane/runtime" in the user's home folder.
util::ValueOrError<Base::FilePath> GetDefaultRuntimesInstallationPath();
// "cache" in the user's Application Support folder; error "Unable to obtain
// Application Support path".
util::ValueOrError<Base::FilePath> GetDefaultRuntimesProfilePath();
// The program's own bundle folder. When the running executable cannot be
// found: an assertion report and the error "QEL was probably started outside
// the bundle".
util::ValueOrError<Base::FilePath> GetCurrentRunningApplicationPath();
// The user's own Applications folder.
util::ValueOrError<Base::FilePath> GetDefaultInstallDirectory();

// The folder that holds the program's bundle. Worked out on the first call
// that finds one and kept for the life of the process; not locked, so the
// first call belongs to start-up on the logic thread.
Base::FilePath GetBundleDirectoryPath();
// Tests only: forgets the folder kept, so the next call works it out again.
void ResetBundleDirectoryPathForTesting();
// The user's Application Support folder; false, *out unchanged, when unknown.
bool GetApplicationSupportDirectoryPath(Base::FilePath* out);
// The program's data folder: the user's Application Support folder, then
// "Corvane", then "qel". Returns false and leaves *out unchanged when the
// Application Support folder cannot be found.
bool GetQelDataDirectoryPath(Base::FilePath* out);
// The user's Application Support folder, then "Corvane": the runtimes'
// default user-data folder. False, *out unchanged, when unknown.
bool GetCorvaneDirectoryPath(Base::FilePath* out);
// "apps" in the data folder; without a data folder an ERROR record and the
// empty path.
Base::FilePath GetAppsDirectoryPath();
// "CorvaneQEL.app".
std::string GetQelBundleFileName();
// The last component of the program bundle's path; empty when unknown.
Base::FilePath GetBundleName();

}  // namespace Paths
