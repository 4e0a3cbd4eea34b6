/*
 * Collects settings in memory, grouped by subkey, and writes them out as one XML property list.
 * The constructor points the service addresses at the given test server; the setters go through
 * Set and return the object, so calls can be chained. WriteTo builds the nested dictionaries from
 * what was collected and leaves it unchanged, so settings made after a call reach only a later
 * one.
 */
#include "LocalConfiguration.h"

#include <stdexcept>

#include "FileText.h"
#include "platform/PropertyList/PropertyList.h"

namespace TestSupport {

namespace {

constexpr const char* kSettingsRoot[] = {"Software", "Corvane", "QEL"};

// The dictionary under key in dict, made when missing.
Platform::PlistValue::Dict& ChildDict(Platform::PlistValue::Dict& dict, const std::string& key)
{
    // Entries are searched in turn by key. One that holds something other than a dictionary makes
    // std::get throw.
    for (auto& entry : dict) {
        if (entry.key == key) {
            return std::get<Platform::PlistValue::Dict>(entry.value.Get());
        }
    }
    // This relies on a default PlistValue holding an empty dictionary, as WriteTo does for its
    // root.
    dict.push_back({key, Platform::PlistValue()});
    return std::get<Platform::PlistValue::Dict>(dict.back().value.Get());
}

}  // namespace

LocalConfiguration::LocalConfiguration(const ReleaseServer& server)
    : m_analyticsUrl(server.HttpsUrl("/desktop-analytics/"))
{
    SetText("Settings", "assetsUrl", server.HttpsUrl("/release/"));
    SetText("Settings", "appDirectoryUrl", server.HttpsUrl("/app-directory"));
    SetText("Settings", "remoteConfigUrl", server.HttpsUrl("/release/qel/RemoteConfig"));
    SetText("Settings", "DesktopOwnerSettings", server.HttpsUrl("/dos"));
    // This address shares the prefix that IngestedEvents looks for, so a POST to it is also
    // examined there for a batch.
    SetText("Settings", "runtimeDiagnosticsUrl", server.HttpsUrl("/desktop-analytics/upload"));
}

LocalConfiguration& LocalConfiguration::SetText(
    const std::string& subKey, const std::string& name, const std::string& value)
{
    return Set(subKey, name, value);
}

LocalConfiguration& LocalConfiguration::SetBool(const std::string& subKey, const std::string& name, bool value)
{
    return Set(subKey, name, value);
}

LocalConfiguration& LocalConfiguration::SetInt(const std::string& subKey, const std::string& name, std::int64_t value)
{
    return Set(subKey, name, value);
}

LocalConfiguration& LocalConfiguration::Set(
    const std::string& subKey, const std::string& name, Platform::PlistValue::Storage value)
{
    // The last value set wins, so a test can replace an address the constructor put in.
    m_values[subKey].insert_or_assign(name, Platform::PlistValue(std::move(value)));
    return *this;
}

void LocalConfiguration::WriteTo(const std::filesystem::path& machineApplicationSupport) const
{
    Platform::PlistValue root;
    auto& rootDict = std::get<Platform::PlistValue::Dict>(root.Get());
    for (const auto& [subKey, values] : m_values) {
        Platform::PlistValue::Dict* key = &rootDict;
        for (const char* part : kSettingsRoot) {
            key = &ChildDict(*key, part);
        }
        // A subkey with slashes becomes nested dictionaries: "A/B" gives B inside A, below the
        // kSettingsRoot levels.
        for (const auto& part : std::filesystem::path(subKey)) {
            key = &ChildDict(*key, part.string());
        }
        for (const auto& [name, value] : values) {
            key->push_back({name, value});
        }
    }
    auto document = Platform::WriteXmlPropertyList(root);
    // Throwing here comes before the folder or file is touched.
    if (document.has_error()) {
        throw std::runtime_error("LocalConfiguration: " + document.get_error());
    }
    const std::filesystem::path folder = machineApplicationSupport / "Corvane" / "qel";
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "FileRegistry.plist", document.get_value());
}

}  // namespace TestSupport
