/*
 * Builds a signed bundle in folder that is the built program under another version. The Info.plist
 * is copied and its version replaced, the fixtures add their resources, and a shell script stands
 * in as executable.
 */
#include "ProgramPackage.h"

#include <stdexcept>

#include "BundleInfoPlist.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "platform/Process/ChildProcess.h"

namespace TestSupport {

namespace fs = std::filesystem;

fs::path WriteProgramBundle(
    const fs::path& folder, const std::string& version, const CodeSigningFixtures& fixtures, const fs::path& program)
{
    const fs::path bundle = folder / ProgramRuns::BuiltBundle().filename();
    const fs::path executable = Platform::BundleExecutablePath(bundle.string());
    fs::create_directories(fs::path(executable).parent_path());
    fs::copy_file(program / "Contents" / "Info.plist", bundle / "Contents" / "Info.plist");
    SetInfoPlistText(bundle, "CFBundleVersion", version);
    fixtures.WriteResources(bundle / "Contents" / "Resources");
    // The script takes the folder two levels above itself as its bundle, and exec keeps the
    // process id when the real program replaces the shell.
    WriteFileText(executable,
        "#!/bin/sh\n"
        "bundle=$(cd \"$(dirname \"$0\")/../..\" && pwd)\n"
        "QEL_TEST_PROGRAM_BUNDLE=\"$bundle\" exec '" +
            Platform::BundleExecutablePath(program.string()) + "' \"$@\"\n");
    fs::permissions(executable, fs::perms(0755));
    // Signs last, once the Info.plist, resources and launcher have their final content and mode.
    const auto signedBundle = Platform::CodeSigning::SignBundle(bundle, fixtures.Identity("maker"));
    if (signedBundle.has_error()) {
        throw std::runtime_error("cannot sign " + bundle.string() + ": " + signedBundle.get_error());
    }
    return bundle;
}

}  // namespace TestSupport
