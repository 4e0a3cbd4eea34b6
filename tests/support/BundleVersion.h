#pragma once

// Program bundles of a chosen version, for tests of what compares versions:
// the "CFBundleVersion" of a bundle's Info.plist, which
// Version::GetFileVersion and GetApplicationVersion read. Header-only, like
// FileText.h.

#include <filesystem>
#include <regex>
#include <string>

#include "FileText.h"

namespace TestSupport {

// Sets the version in the bundle's Info.plist, keeping its other entries; a
// bundle without one gets an Info.plist holding only the version.
inline void SetBundleVersion(const std::filesystem::path& bundle, const std::string& version)
{
    const std::filesystem::path plist = bundle / "Contents" / "Info.plist";
    if (!std::filesystem::exists(plist)) {
        std::filesystem::create_directories(plist.parent_path());
        WriteFileText(plist,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleVersion</key><string>" +
                version + "</string></dict></plist>\n");
        return;
    }
    static const std::regex entry("(<key>CFBundleVersion</key>\\s*<string>)[^<]*(</string>)");
    const std::string text = ReadFileText(plist);
    std::smatch found;
    if (std::regex_search(text, found, entry)) {
        WriteFileText(plist, found.prefix().str() + found[1].str() + version + found[2].str() + found.suffix().str());
    }
}

}  // namespace TestSupport
