/*
 * Finds the property list that belongs to an executable inside a bundle, parses it and turns one
 * string in it into a four-part version. Each step depends on the one before, and a failed step
 * returns at once with its own error.
 */
#include "StandaloneApp/StandaloneApp.h"

#include "Utils/Base/FileUtil.h"
#include "platform/Bundle/Bundle.h"

namespace StandaloneApp {

namespace {

constexpr const char* kRuntimeVersionKey = "RuntimeVersion";

}  // namespace

util::ValueOrError<Base::FixedVersion> GetRuntimeVersionFromInfoPlist(const Base::FilePath& executable)
{
    // Two levels up from Viewer.app/Contents/MacOS/Viewer is Viewer.app/Contents, the folder that
    // holds the plist.
    const Base::FilePath plist = executable.DirName().DirName().Append("Info.plist");
    if (!Base::PathExists(plist)) {
        return util::MakeError("Info plist file does not exist: '" + plist.value() + "'");
    }
    const auto dict = Platform::Bundle::ReadPlistDictionary(plist.value());
    if (dict.has_error()) {
        return util::MakeError("Failed to read data from Info.plist file '" + plist.value() + "': " + dict.get_error());
    }
    // Stays null when the key is absent and when its value is not a string, so one error covers
    // both.
    const std::string* text = nullptr;
    for (const auto& entry : dict.get_value()) {
        if (entry.key == kRuntimeVersionKey) {
            text = entry.value.GetIf<std::string>();
        }
    }
    if (text == nullptr) {
        return util::MakeError("Missing runtime version in Info.plist file '" + plist.value() + "'");
    }
    auto version = Base::FixedVersion::FromString(*text);
    if (version.has_error()) {
        return util::MakeError("Invalid runtime version in Info.plist file '" + plist.value() + "': " + *text);
    }
    return version;
}

}  // namespace StandaloneApp
