#pragma once

// The app configuration: one application's manifest, fetched by its manifest
// URL through the manifest loader or, when the URL cannot be reached, read
// from the copy cached as "config.json" in its install directory, then parsed
// key by key in a fixed order. The cached copy is found under either name of
// the install directory (the hash alone, or the application name, "_" and the
// hash). It holds the manifest text as UTF-8 and is replaced atomically: a
// failed write leaves the old file. The parsed document is held from the load
// to the launch's end (ReleaseLoadedText); the getters that share a part of
// it answer the same contents after that, parsing the kept text again under
// the object's one lock when nothing holds the document. Apart from that, the
// object holds no lock; its holder serialises calls.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "App/AppConfigUrl.h"
#include "App/AppManifestLoader.h"
#include "App/IAppConfig.h"
#include "App/OverrideConfigUrl.h"
#include "App/SupportInformation.h"
#include "Config/IResourceFactory.h"
#include "Utils/Base/value_or_error.h"

class AppConfig : public IAppConfig {
public:
    // Writes the cached copy: the manifest text as UTF-8.
    using WriteFileCallback = std::function<util::VoidOrError(const Base::FilePath&, const std::string&)>;

    AppConfig(std::shared_ptr<IResourceFactory> resourceFactory, std::unique_ptr<App::AppManifestLoader> loader,
        WriteFileCallback writeFileCallback, const Base::FilePath& installDirectory, const QEL::AppConfigUrl& url,
        bool parseOverride);

    std::unique_ptr<App::AppManifest> GetAppManifest() const override;
    bool WasFetchedSecurely() const override;
    bool Load(std::wstring& error, bool logJson) override;
    bool CheckConfigForChanges(std::wstring& newJson) override;
    void SaveJSONToCache() override;
    QEL::AppConfigUrl GetAppConfigUrl() const override;
    std::wstring GetQelFallbackUrl() const override;
    std::wstring GetRuntimeVersion() const override;
    std::wstring GetRuntimeFallbackVersion() const override;
    std::wstring GetRuntimeFutureVersion() const override;
    std::wstring GetRuntimeArguments() const override;
    std::shared_ptr<const Base::QelValue::List> GetRuntimeAssets() const override;
    bool GetForceLatest() const override;
    bool GetEnableCacheMigration() const override;
    std::shared_ptr<const Base::QelValue::Dict> GetShortcut() const override;
    std::shared_ptr<const Base::QelValue::List> GetAppAssets() const override;
    std::vector<ServiceInfo>& GetServices() override;
    std::wstring GetSplashScreenImage() const override;
    bool GetSplashScreenForceDownload() const override;
    bool ShouldDisplayCertifiedInstallBanner() const override;
    bool GetEnableAppDirectorySettings() const override;
    std::wstring GetRuntimeAssetsUrl() const override;
    std::wstring GetDesktopOwnerSettings() const override;
    std::wstring GetUuid() const override;
    std::wstring GetAppUrl() const override;
    std::wstring GetName() const override;
    std::wstring GetReportErrorUrl() const override;
    bool GetDisableErrorReporting() const override;
    bool GetEnableAppLogging() const override;
    const Base::QelValue::Dict& GetPermissions() const override;
    bool HasPermissions() const override;
    Base::QelValue::Dict GetEffectivePermissions() const override;
    bool HasEffectivePermissions() const override;
    std::wstring GetSecurityPermissionsMoreInfoUrl() const override;
    bool GetLogManagementEnabled() const override;
    std::wstring GetLogManagementEncryptionKey() const override;
    bool GetEnableLocalAppLogEncryption() const override;
    std::wstring GetLogManagementUrl() const override;
    std::wstring GetMinimumQelVersion() const override;
    std::wstring GetAppConfigUrlHost() const override;
    std::wstring GetAppConfigJson() const override;
    std::wstring TakeAppConfigJson() override;
    void ReleaseLoadedText() override;
    std::wstring GetSupportCompany() const override;
    std::wstring GetSupportProduct() const override;
    std::wstring GetSupportEmail() const override;
    bool GetForwardErrorReports() const override;
    bool GetEnableErrorReporting() const override;
    bool IsDefaultSupportEmail() const override;
    std::wstring GetSupportMoreInfoUrl() const override;
    bool HasOverrideConfigUrl() const override;
    std::wstring GetOverrideConfigUrl() const override;
    Base::FilePath GetOverrideAppDirectory() const override;
    void SetOverriddenAppConfigUrl(const std::wstring& url) override;
    std::wstring GetOverriddenAppConfigUrl() const override;
    std::wstring TransformRelativePathToFull(const std::wstring& path) const override;
    Base::FilePath GetCachedConfigPath() const override;
    bool GetOfflineAccess() const override;
    bool WasManifestLoadedFromUrl() const override;
    std::unordered_set<std::wstring> GetRegisterProtocolHandlerForDomains() const override;
    bool IsPlatform() const override;
    bool IsSnapshot() const override;
    bool IsDefaultSnapshotHandler() const override;
    bool GetApiDiagnostics() const override;
    bool IsLocalhostManifest() const override;
    bool GetDeleteRemovedAssets() const override;
    std::wstring GetLoadError() const override;
    Base::QelValue::List GetExtensions() const override;

private:
    // The manifest's keys into the fields; false with the reason in error.
    bool ParseDict(const Base::QelValue::Dict& manifest, std::wstring& error);
    // The keys of a "runtime" object that holds a text "version".
    bool ParseRuntime(const Base::QelValue::Dict& runtime, std::wstring& error);
    bool ParseTopLevelKeys(const Base::QelValue::Dict& manifest, std::wstring& error);
    void ParseServices(const Base::QelValue::List& services);
    void DetermineRelativePathLegality(const Base::QelValue::Dict& manifest);
    void ParseStartupOrPlatform(const Base::QelValue::Dict& block, const std::wstring& blockName);
    void ParseLogManagement(const Base::QelValue::Dict& logManagement);
    void ParsePlatformIfExists(const Base::QelValue::Dict& manifest);
    void ParseManifestType(const Base::QelValue::Dict& manifest);

    // The manifest text behind the URL; a failure is logged.
    util::ValueOrError<App::AppManifestLoader::Data> Fetch() const;
    void SaveJSONToCache(const std::string& json);
    // The cached copy's text into `text` and m_json; false when there is none.
    bool ReadCachedConfig(std::wstring& text);
    // The cached copy of this manifest in its folder of the apps directory;
    // empty when there is none to look for.
    Base::FilePath GetPotentialCachedConfigPath() const;
    // The document of the loaded text: the one held or handed out, else
    // the kept text parsed again.
    std::shared_ptr<const Base::QelValue::Dict> Document() const;
    // The application's log prefix (its log id and " | ", or nothing).
    std::wstring LogPrefix() const;

    const std::shared_ptr<IResourceFactory> m_resourceFactory;
    const std::unique_ptr<App::AppManifestLoader> m_manifestLoader;
    const WriteFileCallback m_WriteFileCallback;
    const QEL::AppConfigUrl m_appConfigUrl;
    const bool m_parseOverride;

    // The text as loaded, as UTF-8 (a quarter of its wide form); the last
    // text seen shares it until a change check finds another.
    std::shared_ptr<const std::string> m_json = std::make_shared<const std::string>();
    std::shared_ptr<const std::string> m_strLastRawJSON = m_json;
    // The wide text the last load read, from the load to the launch's end;
    // m_loadedLarge tells that it was large enough to trim the heap after.
    std::optional<std::wstring> m_loadedText;
    bool m_loadedLarge = false;
    // The loaded text parsed, once per load, and held from the load to the
    // launch's end; null before and after. The values and manifest documents
    // handed out share the document: m_document finds it while any of them
    // is held, and once none is, the kept text is parsed again on the next
    // ask. The mutex guards both.
    mutable std::mutex m_documentMutex;
    std::shared_ptr<const Base::QelValue::Dict> m_manifest;
    mutable std::weak_ptr<const Base::QelValue::Dict> m_document;
    // The loaded text parsed (as a JSON object).
    bool m_manifestParsed = false;
    int m_fetchKind = 0;
    Base::FilePath m_cachedConfigPath;
    bool m_loadedFromUrl = true;
    std::wstring m_loadError;
    std::wstring m_manifestHost;
    std::wstring m_rootUrl;

    QEL::SupportInformation m_supportInformation;
    QEL::OverrideConfigUrl m_overrideConfigUrl;
    std::wstring m_overriddenAppConfigUrl;

    std::wstring m_qelFallbackUrl;
    std::wstring m_runtimeVersion;
    std::wstring m_runtimeFallbackVersion;
    std::wstring m_runtimeFutureVersion;
    std::wstring m_runtimeArguments;
    // "runtime"."assets", "shortcut" and "appAssets" were accepted: their
    // getters answer them from the document.
    bool m_hasRuntimeAssets = false;
    bool m_forceLatest = true;
    bool m_enableCacheMigration = true;
    bool m_hasShortcut = false;
    bool m_hasAppAssets = false;
    std::vector<ServiceInfo> m_services;
    std::wstring m_splashScreenImage;
    bool m_splashScreenForceDownload = false;
    bool m_displayCertifiedInstallBanner = false;
    bool m_optIntoCertification = false;
    bool m_enableAppDirectorySettings = false;
    bool m_deleteRemovedAssets = false;
    std::wstring m_runtimeAssetsUrl;
    std::wstring m_desktopOwnerSettings;
    bool m_offlineAccess = false;
    std::unordered_set<std::wstring> m_registerProtocolHandlerForDomains;
    Base::QelValue::List m_extensions;

    std::wstring m_uuid;
    std::wstring m_appUrl;
    std::wstring m_name;
    bool m_enableAppLogging = true;
    Base::QelValue::Dict m_permissions;
    bool m_hasPermissions = false;
    std::wstring m_reportErrorUrl;
    bool m_disableErrorReporting = false;
    bool m_logManagementEnabled = false;
    std::wstring m_logManagementEncryptionKey;
    bool m_enableLocalAppLogEncryption = false;
    std::wstring m_logManagementUrl;
    std::wstring m_minimumQelVersion;
    bool m_apiDiagnostics = false;
    std::wstring m_securityPermissionsMoreInfoUrl;
    bool m_isPlatform = false;
    bool m_isDefaultSnapshotHandler = false;
    Base::QelValue::Dict m_platformPermissions;
    bool m_hasPlatformPermissions = false;
    bool m_isSnapshot = false;
};

// A new, not yet loaded configuration that fetches with the platform's HTTP
// client and caches through WriteFileAtomically.
std::shared_ptr<AppConfig> CreateAppConfig(
    const Base::FilePath& installDirectory, const QEL::AppConfigUrl& url, bool parseOverride);
