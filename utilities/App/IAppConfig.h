#pragma once

// One application's manifest as the rest of the program reads it. Apart from
// Load, CheckConfigForChanges, SaveJSONToCache and SetOverriddenAppConfigUrl,
// every operation is a getter that never fails and never fetches: before a
// load, and for keys the manifest leaves out, each answers its default.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "App/AppManifest.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"

namespace QEL {
class AppConfigUrl;
}

class IAppConfig {
public:
    // One entry of the manifest's "services".
    struct ServiceInfo {
        std::wstring name;
        bool mandatory = false;
        bool relaunchOnClose = false;
        std::wstring manifestUrl;
    };

    virtual ~IAppConfig() = default;

    // The manifest document over GetAppConfigJson, secure when
    // WasFetchedSecurely; null when the text is no JSON object.
    virtual std::unique_ptr<App::AppManifest> GetAppManifest() const = 0;
    virtual bool WasFetchedSecurely() const = 0;
    // Fetches the manifest (else reads the cached copy) and parses it; the
    // error text is for the user.
    virtual bool Load(std::wstring& error, bool logJson) = 0;
    // Fetches the manifest again; true, with the text in newJson and the
    // cache file rewritten, when it differs from the last text seen. The
    // parsed values do not change.
    virtual bool CheckConfigForChanges(std::wstring& newJson) = 0;
    // Writes the loaded text to the cache file "config.json".
    virtual void SaveJSONToCache() = 0;
    virtual QEL::AppConfigUrl GetAppConfigUrl() const = 0;
    virtual std::wstring GetQelFallbackUrl() const = 0;
    virtual std::wstring GetRuntimeVersion() const = 0;
    virtual std::wstring GetRuntimeFallbackVersion() const = 0;
    virtual std::wstring GetRuntimeFutureVersion() const = 0;
    virtual std::wstring GetRuntimeArguments() const = 0;
    virtual std::shared_ptr<const Base::QelValue::List> GetRuntimeAssets() const = 0;
    virtual bool GetForceLatest() const = 0;
    virtual bool GetEnableCacheMigration() const = 0;
    virtual std::shared_ptr<const Base::QelValue::Dict> GetShortcut() const = 0;
    virtual std::shared_ptr<const Base::QelValue::List> GetAppAssets() const = 0;
    // The object's own list: callers may change its entries.
    virtual std::vector<ServiceInfo>& GetServices() = 0;
    virtual std::wstring GetSplashScreenImage() const = 0;
    virtual bool GetSplashScreenForceDownload() const = 0;
    virtual bool ShouldDisplayCertifiedInstallBanner() const = 0;
    virtual bool GetEnableAppDirectorySettings() const = 0;
    virtual std::wstring GetRuntimeAssetsUrl() const = 0;
    virtual std::wstring GetDesktopOwnerSettings() const = 0;
    virtual std::wstring GetUuid() const = 0;
    virtual std::wstring GetAppUrl() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual std::wstring GetReportErrorUrl() const = 0;
    virtual bool GetDisableErrorReporting() const = 0;
    virtual bool GetEnableAppLogging() const = 0;
    virtual const Base::QelValue::Dict& GetPermissions() const = 0;
    virtual bool HasPermissions() const = 0;
    // A platform manifest's "platform" permissions, else the block's.
    virtual Base::QelValue::Dict GetEffectivePermissions() const = 0;
    virtual bool HasEffectivePermissions() const = 0;
    virtual std::wstring GetSecurityPermissionsMoreInfoUrl() const = 0;
    virtual bool GetLogManagementEnabled() const = 0;
    virtual std::wstring GetLogManagementEncryptionKey() const = 0;
    virtual bool GetEnableLocalAppLogEncryption() const = 0;
    virtual std::wstring GetLogManagementUrl() const = 0;
    virtual std::wstring GetMinimumQelVersion() const = 0;
    virtual std::wstring GetAppConfigUrlHost() const = 0;
    virtual std::wstring GetAppConfigJson() const = 0;
    // The same text; the first call after a load hands over the wide text
    // that load read instead of converting the kept UTF-8 again.
    virtual std::wstring TakeAppConfigJson() = 0;
    // Drops the wide text the last load read, when nothing took it, and the
    // parsed document (a later getter parses the kept text again), and
    // gives the process's free heap back to the system after a large text.
    virtual void ReleaseLoadedText() = 0;
    virtual std::wstring GetSupportCompany() const = 0;
    virtual std::wstring GetSupportProduct() const = 0;
    virtual std::wstring GetSupportEmail() const = 0;
    virtual bool GetForwardErrorReports() const = 0;
    virtual bool GetEnableErrorReporting() const = 0;
    virtual bool IsDefaultSupportEmail() const = 0;
    virtual std::wstring GetSupportMoreInfoUrl() const = 0;
    virtual bool HasOverrideConfigUrl() const = 0;
    virtual std::wstring GetOverrideConfigUrl() const = 0;
    virtual Base::FilePath GetOverrideAppDirectory() const = 0;
    // The manifest URL that an override replaced.
    virtual void SetOverriddenAppConfigUrl(const std::wstring& url) = 0;
    virtual std::wstring GetOverriddenAppConfigUrl() const = 0;
    // The path resolved against the manifest's root URL, when relative paths
    // are enabled and it is not a URL itself; otherwise unchanged.
    virtual std::wstring TransformRelativePathToFull(const std::wstring& path) const = 0;
    virtual Base::FilePath GetCachedConfigPath() const = 0;
    virtual bool GetOfflineAccess() const = 0;
    // False once Load fell back to the cached copy.
    virtual bool WasManifestLoadedFromUrl() const = 0;
    virtual std::unordered_set<std::wstring> GetRegisterProtocolHandlerForDomains() const = 0;
    virtual bool IsPlatform() const = 0;
    virtual bool IsSnapshot() const = 0;
    virtual bool IsDefaultSnapshotHandler() const = 0;
    virtual bool GetApiDiagnostics() const = 0;
    // The host is exactly "localhost".
    virtual bool IsLocalhostManifest() const = 0;
    virtual bool GetDeleteRemovedAssets() const = 0;
    // "Error: " and the loader's reason when the fetch failed.
    virtual std::wstring GetLoadError() const = 0;
    virtual Base::QelValue::List GetExtensions() const = 0;
};
