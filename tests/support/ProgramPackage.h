#pragma once

// The program's own package for self-update tests: "CorvaneQEL.app" under
// another "CFBundleVersion", trusting a test signing chain like the copies
// that install it, signed by the chain's maker. Its executable is a small
// launcher of a program bundle's executable that names the bundle it lies in
// as the program bundle (QEL_TEST_PROGRAM_BUNDLE), so the package stays small
// while the new copy runs the real program as that bundle. PackFolder
// (PackRuntime.h) zips it.

#include <filesystem>
#include <string>

#include "CodeSigningFixtures.h"

namespace TestSupport {

// Writes <folder>/CorvaneQEL.app: the Info.plist of program (a bundle of
// the built program, see ProgramRuns) at version, so the new copy carries
// program's bundle identifier, the fixtures' anchors in Contents/Resources
// and the launcher of program's executable, signed by the fixtures' maker.
// Returns its path; throws std::runtime_error on failure.
std::filesystem::path WriteProgramBundle(const std::filesystem::path& folder, const std::string& version,
    const CodeSigningFixtures& fixtures, const std::filesystem::path& program);

}  // namespace TestSupport
