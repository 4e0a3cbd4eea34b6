#pragma once

// Standalone applications: applications that come as their own bundle,
// installed beside the program's bundle.

#include "Utils/Base/FilePath.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/value_or_error.h"

namespace StandaloneApp {

// The runtime version an installed application asks for: the string
// "RuntimeVersion" of <bundle>/Contents/Info.plist, where executable is
// <bundle>/Contents/MacOS/<name>, as exactly four numbers. Errors name the
// Info.plist file and say whether it is missing, cannot be read as a
// dictionary, lacks the key (or holds something other than a string
// under it) or holds a version that is not four numbers.
util::ValueOrError<Base::FixedVersion> GetRuntimeVersionFromInfoPlist(const Base::FilePath& executable);

}  // namespace StandaloneApp
