/*
 * Finds the bundle folder an executable belongs to and reads property lists, above all a bundle's
 * Info.plist, into dictionaries. The program's own bundle comes from the link /proc/self/exe,
 * followed by the same upward search that serves other executables. Failures to read are returned
 * as texts with the path in them.
 */
#include "platform/Bundle/Bundle.h"

#include "platform/PropertyList/PropertyList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace Platform::Bundle {

namespace {

constexpr const char* kBundleExtension = ".app";

// The match is case-sensitive, and something must stand before the extension: "A.app" is a bundle
// name, ".app" and "x.App" are not.
bool IsBundleName(const std::string& name)
{
    return name.size() > std::string_view(kBundleExtension).size() && name.ends_with(kBundleExtension);
}

}  // namespace

std::optional<std::string> ExecutablePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path.string();
}

std::optional<std::string> ProgramBundlePath()
{
#ifdef QEL_TEST_HOOKS
    // A relative value is ignored, and the search from the executable applies.
    const char* testBundle = std::getenv(kProgramBundleTestVariable);
    if (testBundle != nullptr && testBundle[0] == '/') {
        return std::string(testBundle);
    }
#endif
    const auto executable = ExecutablePath();
    if (!executable) {
        return std::nullopt;
    }
    return BundleOfExecutable(*executable);
}

std::string BundleOfExecutable(const std::string& executable)
{
    const std::filesystem::path path(executable);
    // Goes upwards and stops at the first match, so an executable in Inner.app inside Outer.app
    // belongs to Inner.app. The root ends an absolute path, the empty path a relative one.
    for (auto folder = path.parent_path(); folder != folder.root_path() && !folder.empty();
         folder = folder.parent_path()) {
        if (IsBundleName(folder.filename().string())) {
            return folder.string();
        }
    }
    return path.parent_path().string();
}

util::ValueOrError<PlistValue::Dict> ReadPlistDictionary(const std::string& path)
{
    // Opening a FIFO does not wait for a writer; the reader refuses it.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return util::MakeError("Unable to open '" + path + "': " + std::strerror(errno));
    }
    auto root = ReadXmlPropertyListFile(descriptor);
    // Closed before the result is looked at, so none of the returns below leaks the descriptor.
    close(descriptor);
    // These two codes mean that the bytes could not be had; other errors concern the content and
    // get the "not a property list" text.
    if (root.has_error() &&
        (root.get_error().code == PlistErrorCode::ReadFailed ||
            root.get_error().code == PlistErrorCode::ChangedWhileRead)) {
        return util::MakeError("Unable to read '" + path + "': " + root.get_error().description);
    }
    if (root.has_error()) {
        return util::MakeError("'" + path + "' is not a property list: " + root.get_error().description);
    }
    // Points into root, which is local, so the dictionary can be moved out instead of copied.
    auto* dict = root->GetIf<PlistValue::Dict>();
    if (dict == nullptr) {
        return util::MakeError("'" + path + "' does not hold a dictionary");
    }
    return std::move(*dict);
}

util::ValueOrError<PlistValue::Dict> ReadInfoPlist(const std::string& bundle)
{
    return ReadPlistDictionary((std::filesystem::path(bundle) / "Contents" / "Info.plist").string());
}

}  // namespace Platform::Bundle
