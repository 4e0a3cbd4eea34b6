#pragma once

// The one holder of the administrator's desktop-owner settings. Init takes
// the retriever (which has run once) and builds the reader; the start-up
// parse takes the document apart, writes its "desktopSettings" into the
// configuration and keeps the allow-list, the application settings, the
// services, the trusted legacy apps and the system applications; UpdateKeys
// fetches the document again and re-reads the refreshable subset. A branch
// missing from a document leaves what an earlier one gave.
//
// "secureByDefault" false is applied only from a document downloaded in the
// same run from a URL that the machine's registry file or the built-in
// default gave; from the local copy or a URL of the user's file it is ignored
// with a warning. Directory values are expanded without running commands.
//
// The start-up parse and the refreshes run one at a time; every getter
// answers a copy and may be called from any thread, at any time, without
// waiting for a download. Before Init the object answers as with no
// document, and its reader is one that knows no document.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DesktopOwnerSettings/DosReader.h"
#include "DesktopOwnerSettings/IDosRetriever.h"
#include "Utils/Base/QelValue.h"

class AppSettingsManager;
class MasterConfig;

namespace Analytics {
class AnalyticsCollector;
}

class DesktopOwnerSettingsConfig {
public:
    // Whether the desktop-owner settings URL now in force came from the
    // user's registry file.
    using DosUrlSource = std::function<bool()>;

    // The identity of an application, checked against the allow-list.
    struct AppIdentityInformation {
        std::wstring clientId;
        std::wstring uuid;
        std::wstring configDomain;
        std::wstring name;
    };

    // Without a configuration: nothing parsed is stored there.
    DesktopOwnerSettingsConfig();
    DesktopOwnerSettingsConfig(MasterConfig* masterConfig, DosUrlSource isDosUrlFromUserFile);
    DesktopOwnerSettingsConfig(const DesktopOwnerSettingsConfig&) = delete;
    DesktopOwnerSettingsConfig& operator=(const DesktopOwnerSettingsConfig&) = delete;
    virtual ~DesktopOwnerSettingsConfig();

    // Once, before the parse; a second call replaces the reader, retriever
    // and settings manager.
    void Init(std::shared_ptr<AppSettingsManager> appSettingsManager,
        std::unique_ptr<DesktopOwnerSettings::IDosRetriever> retriever,
        Analytics::AnalyticsCollector* analyticsCollector);
    // The start-up parse; always true.
    bool ParseDesktopOwnerSettings();
    // Fetches the document again from the configured URL and re-reads the
    // refreshable subset.
    void UpdateKeys();

    // The document of the retriever's last run.
    Base::QelValue::Dict GetResolvedDOS() const;
    // Whether a settings document was obtained at start-up.
    virtual bool DesktopOwnerFileExists() const;
    // Whether a document ever had "applicationSettings".
    virtual bool ApplicationSettingsExists() const;
    // The document's "applicationSettings"; empty when absent.
    virtual Base::QelValue::Dict GetApplicationSettings() const;
    // The document's "services", valid entries or not; empty when absent.
    virtual Base::QelValue::List GetServices() const;
    // The system applications of the configured environment.
    virtual Base::QelValue::Dict GetSystemApps() const;
    // The compact JSON text of the document's "whitelist"; empty when absent.
    virtual std::wstring GetWhitelistJson() const;
    // The document's "trustedLegacyApps" match patterns, in order, as read
    // at start-up.
    virtual std::vector<std::wstring> GetTrustedLegacyApps() const;
    std::wstring GetDistributionEmail() const;
    std::wstring GetCorvaneProtocols() const;
    // Valid for the life of this object (until a second Init).
    virtual const DesktopOwnerSettings::DosReader* GetDosReader() const;
    // Whether applications may start the services their manifests list.
    virtual bool AreServicesEnabled() const;
    // The manifest URL the settings give for the service name; empty when
    // they give none.
    virtual std::wstring GetServiceManifestUrl(const std::wstring& serviceName) const;

    // The allow-list checks; each answers true while the start-up document
    // listed no client id.
    bool IsAppAllowed(const AppIdentityInformation& identity) const;
    bool IsRuntimeAllowed(const std::wstring& clientId, const std::wstring& runtimeVersion) const;
    bool IsQelVersionAllowed(const std::wstring& qelVersion) const;

private:
    // The allow-list of one client id; an empty set admits any value.
    struct WhitelistEntry {
        std::unordered_set<std::wstring> configDomains;
        std::unordered_set<std::wstring> names;
        std::unordered_set<std::wstring> uuids;
        std::unordered_set<std::wstring> runtimeVersions;
    };
    // One key of "desktopSettings" and how it is applied.
    struct DesktopKey {
        const wchar_t* name;
        // The sub-dictionary holding the key, or null.
        const wchar_t* branch;
        std::function<void(DesktopOwnerSettingsConfig&, const Base::QelValue::Dict& branch, const wchar_t* name)> apply;
    };

    // The resolved document after the retriever's run, handed to the reader.
    Base::QelValue::Dict TakeResolvedDos();
    // The branches that the start-up parse and the refresh both read.
    void ParseApplicationSettings(const Base::QelValue::Dict& applicationSettings);
    void StoreWhitelist(const Base::QelValue::Dict& whitelist);
    void StoreServices(const Base::QelValue::List& services);

    void ParseDesktopSettings(const Base::QelValue::Dict& desktopSettings);
    void ParseSelectedDesktopSettings(const Base::QelValue::Dict& desktopSettings);
    static const std::vector<DesktopKey>& DesktopKeys();
    // Reads the key from its place in "desktopSettings".
    void ApplyDesktopKey(const DesktopKey& key, const Base::QelValue::Dict& desktopSettings);
    // Whether "secureByDefault" false of the document in hand may be applied.
    bool MayTurnOffSecurityChecks() const;

    void ParseWhitelist(const Base::QelValue::Dict& whitelist);
    void ParseWhitelistEntry(const Base::QelValue::Dict& entry);
    static void AddTextsFromList(
        const Base::QelValue::Dict& dict, const std::wstring& key, std::unordered_set<std::wstring>& target);
    void ParseServices(const Base::QelValue::List& services);
    void ParseTrustedLegacyApps(const Base::QelValue::List& trustedLegacyApps);
    void ParseSystemApps(const Base::QelValue::Dict& systemApps);

    MasterConfig* const m_masterConfig = nullptr;
    const DosUrlSource m_isDosUrlFromUserFile;

    // Serialises the start-up parse and the refreshes, the retriever's run
    // included; held before m_fieldsMutex, never after.
    std::mutex m_updateMutex;
    // Guards the fields below; held only to store or copy them.
    mutable std::mutex m_fieldsMutex;

    std::unique_ptr<DesktopOwnerSettings::IDosRetriever> m_pDosRetriever;
    // The retriever's document as of its last run.
    Base::QelValue::Dict m_resolvedDos;
    std::unordered_map<std::wstring, WhitelistEntry> m_whitelist;
    std::wstring m_whitelistJson;
    Base::QelValue::Dict m_applicationSettings;
    Base::QelValue::List m_services;
    std::unordered_set<std::wstring> m_allowedQelVersions;
    std::wstring m_distributionEmail;
    bool m_isWhitelistEnabled = false;
    bool m_desktopOwnerFileExists = false;
    bool m_applicationSettingsExist = false;
    std::wstring m_corvaneProtocols;
    Base::QelValue::Dict m_systemApps;
    std::unordered_map<std::wstring, std::wstring> m_serviceManifestUrls;
    bool m_enableServices = true;
    std::shared_ptr<AppSettingsManager> m_appSettingsManager;
    std::vector<std::wstring> m_trustedLegacyApps;
    std::unique_ptr<DesktopOwnerSettings::DosReader> m_dosReader;
    Analytics::AnalyticsCollector* m_analyticsCollector = nullptr;
    // Answers while Init has not built the reader.
    const DesktopOwnerSettings::DosReader m_noDocumentReader{};
};
