#pragma once

// The program's own bundle and the Info.plist properties of bundles.

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/value_or_error.h"

// The folder of the program's bundle (see platform/Bundle). Reports an
// assertion and answers the empty path when the running executable cannot
// be found.
Base::FilePath GetQELBundlePath();

// The string under key in <bundle>/Contents/Info.plist. Errors:
// "File path '<bundle>' does not point to a valid bundle" (no readable
// dictionary there), "Missing '<key>' in the bundle '<bundle>'" and
// "Value of property '<key>' in the bundle '<bundle>' is not a string".
util::ValueOrError<std::string> GetBundleInfoPlistString(const Base::FilePath& bundle, const std::string& key);

// "CFBundleVersion" of the bundle as a fixed version; the error of reading or
// of parsing comes back unchanged.
util::ValueOrError<Base::FixedVersion> GetBundleVersion(const Base::FilePath& bundle);

// Every blank preceded by a backslash.
std::wstring EscapeSpaces(std::wstring text);
