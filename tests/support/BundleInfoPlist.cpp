/*
 * Sets one text entry in a bundle's Info.plist by reading the whole property list, changing its
 * dictionary in memory and writing it all back.
 */
#include "BundleInfoPlist.h"

#include <stdexcept>

#include "FileText.h"
#include "platform/PropertyList/PropertyList.h"

namespace TestSupport {

void SetInfoPlistText(const std::filesystem::path& bundle, const std::string& key, const std::string& value)
{
    const std::filesystem::path infoPlist = bundle / "Contents" / "Info.plist";
    Platform::PlistValue document;
    if (std::filesystem::exists(infoPlist)) {
        auto read = Platform::ReadXmlPropertyList(ReadFileText(infoPlist));
        if (read.has_error() || !read.get_value().GetIf<Platform::PlistValue::Dict>()) {
            throw std::runtime_error("SetInfoPlistText: cannot read " + infoPlist.string());
        }
        document = read.get_value();
    }
    // When there was no file, document is still default-constructed, and this dereference relies
    // on that being a dictionary.
    auto& root = *document.GetIf<Platform::PlistValue::Dict>();
    // Removing every entry with the key first leaves exactly one afterwards, placed last.
    std::erase_if(root, [&](const Platform::PlistValue::Entry& entry) { return entry.key == key; });
    root.push_back({key, Platform::PlistValue::Storage(value)});
    const auto text = Platform::WriteXmlPropertyList(document);
    if (text.has_error()) {
        throw std::runtime_error("SetInfoPlistText: " + text.get_error());
    }
    // Needed for a new bundle, whose Contents folder may not exist yet.
    std::filesystem::create_directories(infoPlist.parent_path());
    WriteFileText(infoPlist, text.get_value());
}

}  // namespace TestSupport
