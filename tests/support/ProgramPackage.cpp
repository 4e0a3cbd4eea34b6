#include "ProgramPackage.h"

#include <stdexcept>

#include "BundleInfoPlist.h"
#include "ProgramRuns.h"

namespace TestSupport {

std::filesystem::path WriteProgramBundle(
    const std::filesystem::path& folder, const std::string& version, const CodeSigningFixtures& fixtures)
{
    const std::filesystem::path bundle = ProgramRuns::CopyBundle(folder);
    SetInfoPlistText(bundle, "CFBundleVersion", version);
    fixtures.WriteResources(bundle / "Contents" / "Resources");
    const auto signedBundle = Platform::CodeSigning::SignBundle(bundle, fixtures.Identity("maker"));
    if (signedBundle.has_error()) {
        throw std::runtime_error("cannot sign " + bundle.string() + ": " + signedBundle.get_error());
    }
    return bundle;
}

}  // namespace TestSupport
