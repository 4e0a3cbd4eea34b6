#pragma once

// The program's own package for self-update tests: a copy of the built
// program bundle as "CorvaneQEL.app" under another "CFBundleVersion",
// trusting a test signing chain like the copies that install it, signed by
// the chain's maker. PackFolder (PackRuntime.h) zips it.

#include <filesystem>
#include <string>

#include "CodeSigningFixtures.h"

namespace TestSupport {

// Writes <folder>/CorvaneQEL.app: the built bundle copied, the fixtures'
// anchors written into its Contents/Resources, signed by the fixtures'
// maker. Returns its path; throws std::runtime_error on failure.
std::filesystem::path WriteProgramBundle(
    const std::filesystem::path& folder, const std::string& version, const CodeSigningFixtures& fixtures);

}  // namespace TestSupport
