// The allow-list, the services, the trusted legacy apps and the system
// applications of the desktop-owner settings.

#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"

#include "Config/MasterConfig.h"
#include "Config/SystemAppInfo.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace {

const std::string kSeparator(63, '_');

}  // namespace

// Called with m_fieldsMutex held.
void DesktopOwnerSettingsConfig::ParseWhitelist(const Base::QelValue::Dict& whitelist)
{
    // An empty dictionary changes nothing: the e-mail, the client ids and the versions of an
    // earlier document stay.
    if (whitelist.empty()) {
        return;
    }
    if (const std::wstring* email = whitelist.FindString(L"distributionEmail")) {
        m_distributionEmail = *email;
    }
    // A present "allowed" list replaces the earlier one as a whole, so client ids it no longer
    // names are dropped. Without the key the earlier entries stay. Elements that are not
    // dictionaries are skipped.
    if (const Base::QelValue::List* allowed = whitelist.FindList(L"allowed")) {
        m_whitelist.clear();
        for (const Base::QelValue& entry : *allowed) {
            if (const Base::QelValue::Dict* dict = entry.GetIfDict()) {
                ParseWhitelistEntry(*dict);
            }
        }
    }
    // Replaced as a whole in the same way, independently of "allowed": a document may renew one
    // list and leave the other.
    if (const Base::QelValue::List* versions = whitelist.FindList(L"allowedQELVersions")) {
        m_allowedQelVersions.clear();
        for (const Base::QelValue& version : *versions) {
            if (const std::wstring* text = version.GetIfString()) {
                m_allowedQelVersions.insert(*text);
            }
        }
    }
}

void DesktopOwnerSettingsConfig::ParseWhitelistEntry(const Base::QelValue::Dict& entry)
{
    const std::wstring* clientId = entry.FindString(L"clientId");
    // Without a client id there is no key to file the entry under, so it is skipped and the rest
    // of the list is still read.
    if (!clientId || clientId->empty()) {
        return;
    }
    // Entries that share a client id are merged, because operator[] finds the existing one. With
    // appNames ["A"] in the first and ["B"] in the second, both names are admitted for that id.
    WhitelistEntry& allowed = m_whitelist[*clientId];
    AddTextsFromList(entry, L"appNames", allowed.names);
    AddTextsFromList(entry, L"appUuids", allowed.uuids);
    AddTextsFromList(entry, L"appConfigDomains", allowed.configDomains);
    AddTextsFromList(entry, L"appRuntimes", allowed.runtimeVersions);
}

// Adds to the target without clearing it, which is what lets entries of one client id merge. A
// missing list adds nothing, and a set left empty places no limit in the checks.
void DesktopOwnerSettingsConfig::AddTextsFromList(
    const Base::QelValue::Dict& dict, const std::wstring& key, std::unordered_set<std::wstring>& target)
{
    const Base::QelValue::List* list = dict.FindList(key);
    if (!list) {
        return;
    }
    for (const Base::QelValue& value : *list) {
        const std::wstring* text = value.GetIfString();
        if (text && !text->empty()) {
            target.insert(*text);
        }
    }
}

// The client id has to be listed, and then name, UUID and config domain each have to pass their
// own set; the first mismatch is logged and ends the check. With names {"Pad"} and no UUIDs
// listed, "Pad" passes under any UUID, while "pad" is refused because the comparison is exact. The
// runtime version is left to IsRuntimeAllowed.
bool DesktopOwnerSettingsConfig::IsAppAllowed(const AppIdentityInformation& identity) const
{
    std::lock_guard lock(m_fieldsMutex);
    if (!m_isWhitelistEnabled) {
        return true;
    }
    const auto found = m_whitelist.find(identity.clientId);
    if (found == m_whitelist.end()) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's client ID was not on the whitelist: " << identity.clientId;
        return false;
    }
    const WhitelistEntry& entry = found->second;
    if (!entry.names.empty() && !entry.names.contains(identity.name)) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's name was not on the whitelist: " << identity.name;
        return false;
    }
    if (!entry.uuids.empty() && !entry.uuids.contains(identity.uuid)) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's UUID was not on the whitelist: " << identity.uuid;
        return false;
    }
    if (!entry.configDomains.empty() && !entry.configDomains.contains(identity.configDomain)) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's config domain was not on the whitelist: "
                                    << identity.configDomain;
        return false;
    }
    return true;
}

// Follows the same steps as IsAppAllowed, but tests the runtime version alone. Versions are
// compared as whole texts, so a listed "1.2" does not admit "1.2.3".
bool DesktopOwnerSettingsConfig::IsRuntimeAllowed(
    const std::wstring& clientId, const std::wstring& runtimeVersion) const
{
    std::lock_guard lock(m_fieldsMutex);
    if (!m_isWhitelistEnabled) {
        return true;
    }
    const auto found = m_whitelist.find(clientId);
    if (found == m_whitelist.end()) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's client ID was not on the whitelist: " << clientId;
        return false;
    }
    const std::unordered_set<std::wstring>& versions = found->second.runtimeVersions;
    if (!versions.empty() && !versions.contains(runtimeVersion)) {
        QEL_LOG(WARNING, "VERBOSE") << "Application's runtime version was not on the whitelist: " << runtimeVersion;
        return false;
    }
    return true;
}

bool DesktopOwnerSettingsConfig::IsQelVersionAllowed(const std::wstring& qelVersion) const
{
    // A version pattern known to the reader takes precedence, and the list is then not consulted.
    // This has to stay ahead of the lock below, since GetDosReader locks m_fieldsMutex itself.
    if (GetDosReader()->GetQelDosControlsVersionPattern()) {
        return true;
    }
    std::lock_guard lock(m_fieldsMutex);
    return m_allowedQelVersions.empty() || m_allowedQelVersions.contains(qelVersion);
}

void DesktopOwnerSettingsConfig::ParseServices(const Base::QelValue::List& services)
{
    QEL_LOG(INFO, "GENERAL") << "Parsing DesktopOwnerSettings services configuration";
    QEL_LOG(INFO, "VERBOSE") << kSeparator;
    QEL_LOG(INFO, "VERBOSE") << "Successfully parsed the following services settings";
    // The new map is built aside and moved in at the end, so lookups see either the old set or the
    // new one, and services missing from the new list disappear.
    std::unordered_map<std::wstring, std::wstring> manifestUrls;
    for (const Base::QelValue& service : services) {
        const Base::QelValue::Dict* dict = service.GetIfDict();
        if (!dict) {
            QEL_LOG(ERROR, "VERBOSE") << "Validation failed: Type mismatch for service: Expected 'dictionary', got '"
                                      << Base::QelValue::GetTypeName(service.type()) << "'";
            continue;
        }
        Base::ValueDictStencil stencil;
        // Both keys have to be present and be non-null strings; the validation is what allows
        // FindString to be dereferenced below without a test. A failing entry is logged and
        // skipped, and the others are still taken.
        const auto required = Base::ValueDictStencil::Options().MustExist().CannotBeNull();
        stencil.For(*dict).RequireString(L"name", required).RequireString(L"manifestUrl", required);
        if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
            QEL_LOG(ERROR, "VERBOSE") << "Validation failed: " << valid.get_error();
            continue;
        }
        const std::wstring& name = *dict->FindString(L"name");
        const std::wstring& manifestUrl = *dict->FindString(L"manifestUrl");
        // When a name occurs twice, the later entry's URL wins.
        manifestUrls[name] = manifestUrl;
        QEL_LOG(INFO, "VERBOSE") << "\tstrKey: " << name << "; manifestUrl: " << manifestUrl;
    }
    // Locked here for the move alone, so the caller must not hold m_fieldsMutex.
    std::lock_guard lock(m_fieldsMutex);
    m_serviceManifestUrls = std::move(manifestUrls);
}

std::wstring DesktopOwnerSettingsConfig::GetServiceManifestUrl(const std::wstring& serviceName) const
{
    std::lock_guard lock(m_fieldsMutex);
    const auto found = m_serviceManifestUrls.find(serviceName);
    return found == m_serviceManifestUrls.end() ? std::wstring() : found->second;
}

// Appends to the patterns already held, keeping document order and skipping elements that are not
// strings. The refresh does not read this branch.
void DesktopOwnerSettingsConfig::ParseTrustedLegacyApps(const Base::QelValue::List& trustedLegacyApps)
{
    std::lock_guard lock(m_fieldsMutex);
    for (const Base::QelValue& app : trustedLegacyApps) {
        if (const std::wstring* pattern = app.GetIfString()) {
            m_trustedLegacyApps.push_back(*pattern);
        }
    }
}

// Uses m_masterConfig without a test, because the "desktopSettings" parse that leads here has
// already returned if it is null. The caller must not hold m_fieldsMutex.
void DesktopOwnerSettingsConfig::ParseSystemApps(const Base::QelValue::Dict& systemApps)
{
    const Base::QelValue::Dict* applications = &systemApps;
    QEL_LOG(INFO, "VERBOSE") << "Corvane System Applications: ";
    const std::wstring environment = m_masterConfig->GetSystemAppsEnvironment();
    if (!environment.empty()) {
        QEL_LOG(INFO, "VERBOSE") << "Using environment: " << environment;
        const Base::QelValue::Dict* environments = systemApps.FindDict(L"environments");
        // With environment "uat", the applications come from environments.uat. If that is missing,
        // the entries directly under the branch are used and an error is logged.
        const Base::QelValue::Dict* chosen = environments ? environments->FindDict(environment) : nullptr;
        if (chosen) {
            applications = chosen;
        } else if (environments) {
            QEL_LOG(ERROR, "VERBOSE") << "Unable to find environment \"" << environment
                                      << "\". Using default environment.";
        } else {
            QEL_LOG(ERROR, "VERBOSE") << "Unable to find \"environment\" object. Using default environment.";
        }
    }
    {
        std::lock_guard lock(m_fieldsMutex);
        m_systemApps = *applications;
    }
    SystemAppInfoMap infos;
    for (const auto& [name, value] : *applications) {
        // In the fallback case the branch still holds this key, which groups environments and is
        // not an application.
        if (name == L"environments") {
            continue;
        }
        QEL_LOG(INFO, "VERBOSE") << "\t" << name;
        const Base::QelValue::Dict* app = value.GetIfDict();
        if (!app) {
            QEL_LOG(ERROR, "VERBOSE") << "Unexpected value type from: " << name;
            continue;
        }
        // The entry is created before the fields are looked up, so an application with neither
        // version nor assetsUrl is still passed on, with both left at their defaults.
        App::SystemAppInfo& info = infos[name];
        if (const std::wstring* version = app->FindString(L"version")) {
            info.version = *version;
        }
        if (const std::wstring* assetsUrl = app->FindString(L"assetsUrl")) {
            info.assetsUrl = *assetsUrl;
        }
    }
    // Handed over once, after the loop, with m_fieldsMutex released.
    m_masterConfig->SetSystemAppInfoItem(infos);
}
