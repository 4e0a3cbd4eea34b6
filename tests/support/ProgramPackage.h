#pragma once

// The program's own package for self-update tests: "CorvaneQEL.app" under
// another "CFBundleVersion", trusting a test signing chain like the copies
// that install it, signed by the chain's maker. Its executable is a small
// launcher of the built program that names the bundle it lies in as the
// program bundle (QEL_TEST_PROGRAM_BUNDLE), so the package stays small while
// the new copy runs the real program as that bundle. PackFolder
// (PackRuntime.h) zips it.

#include <filesystem>
#include <string>

#include "CodeSigningFixtures.h"

namespace TestSupport {

// Writes <folder>/CorvaneQEL.app: the built bundle's Info.plist at version,
// the fixtures' anchors in Contents/Resources and the launcher, signed by
// the fixtures' maker. Returns its path; throws std::runtime_error on
// failure.
std::filesystem::path WriteProgramBundle(
    const std::filesystem::path& folder, const std::string& version, const CodeSigningFixtures& fixtures);

}  // namespace TestSupport
