/*
 * Makes small application bundles in a temporary folder, each an Info.plist with a bundle
 * identifier and, for MakeBundle, an executable linked or copied into place. The constructor
 * prepares the program's own bundle under a fresh identifier, which later bundles share unless
 * they are given another.
 */
#include "ProgramCopies.h"

#include <unistd.h>

#include <atomic>

#include "FileText.h"

namespace TestSupport {

namespace {

constexpr const char* kProgramBundleName = "CorvaneQEL";

void WriteInfoPlist(const std::filesystem::path& bundle, const std::string& bundleIdentifier)
{
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    WriteFileText(bundle / "Contents" / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>" +
            bundleIdentifier + "</string></dict></plist>\n");
}

std::filesystem::path MakeProgramBundle(const std::filesystem::path& folder, const std::string& bundleIdentifier)
{
    const std::filesystem::path bundle = folder / (std::string(kProgramBundleName) + ".app");
    WriteInfoPlist(bundle, bundleIdentifier);
    return bundle;
}

}  // namespace

std::string UniqueBundleIdentifier()
{
    // The process id separates test processes running side by side, the counter the calls within
    // one: the second call in process 4321 gives com.corvane.qel.test.4321.2.
    static std::atomic<int> counter{0};
    return "com.corvane.qel.test." + std::to_string(getpid()) + "." + std::to_string(++counter);
}

void LinkOrCopyFile(const std::filesystem::path& file, const std::filesystem::path& copy)
{
    std::error_code linkError;
    // A hard link cannot cross file systems, so any link error leads to a real copy. A linked file
    // shares its content with the original: writing to it in place changes both.
    std::filesystem::create_hard_link(file, copy, linkError);
    if (linkError) {
        std::filesystem::copy_file(file, copy);
    }
}

// The bundle is made from m_folder and m_bundleIdentifier, so both must be declared before
// m_programBundle in the class; members are initialized in declaration order.
ProgramCopies::ProgramCopies()
    : m_bundleIdentifier(UniqueBundleIdentifier()),
      m_programBundle(MakeProgramBundle(m_folder.Path(), m_bundleIdentifier))
{
}

std::filesystem::path ProgramCopies::MakeBundle(const std::string& name, const std::filesystem::path& executable,
    const std::optional<std::string>& bundleIdentifier) const
{
    const std::filesystem::path bundle = m_folder.Path() / (name + ".app");
    WriteInfoPlist(bundle, bundleIdentifier.value_or(m_bundleIdentifier));
    const std::filesystem::path copy = bundle / "Contents" / "MacOS" / name;
    LinkOrCopyFile(executable, copy);
    // The path of the executable inside the bundle, not of the bundle itself.
    return copy;
}

}  // namespace TestSupport
