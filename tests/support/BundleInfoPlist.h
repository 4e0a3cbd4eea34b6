#pragma once

// A bundle's "Contents/Info.plist" as tests want it: a copy of the program
// under an identifier of its own, a bundle of a chosen version.

#include <filesystem>
#include <string>

namespace TestSupport {

// Sets the text entry of the bundle's Info.plist, keeping the other entries;
// a bundle without an Info.plist gets one holding only this entry. Throws
// std::runtime_error when the file there is no property list of a
// dictionary.
void SetInfoPlistText(const std::filesystem::path& bundle, const std::string& key, const std::string& value);

}  // namespace TestSupport
