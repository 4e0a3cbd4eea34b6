#pragma once

// The program bundle and the Info.plist of bundles.
//
// The program bundle is the nearest folder named "*.app" above the running
// executable (CorvaneQEL.app for CorvaneQEL.app/Contents/MacOS/CorvaneQEL);
// an executable outside any such folder counts its own folder as its
// bundle. Debug builds (the test build) honour the test-only variable
// QEL_TEST_PROGRAM_BUNDLE when it is an absolute path.

#include "platform/PropertyList/PlistValue.h"

#include <optional>
#include <string>

#include "Utils/Base/value_or_error.h"

namespace Platform::Bundle {

inline constexpr const char* kProgramBundleTestVariable = "QEL_TEST_PROGRAM_BUNDLE";

// The absolute path of the running executable.
std::optional<std::string> ExecutablePath();
std::optional<std::string> ProgramBundlePath();
// The bundle of an executable at an absolute path, by the rule above.
std::string BundleOfExecutable(const std::string& executable);

// The top-level dictionary of the property-list file at path. A missing or
// unreadable file, a damaged document or a top level that is not a
// dictionary is an error that says which and names the file.
util::ValueOrError<PlistValue::Dict> ReadPlistDictionary(const std::string& path);
// The same of <bundle>/Contents/Info.plist.
util::ValueOrError<PlistValue::Dict> ReadInfoPlist(const std::string& bundle);

}  // namespace Platform::Bundle
