#pragma once

// One application the program deals with: a manifest URL and what the program
// learns and decides while it loads, launches, watches and removes it. Always
// owned through std::shared_ptr.
//
// Guarantees:
// - Construction never fails: it loads the manifest, settles and creates the
//   install directory, writes the manifest cache and works out the
//   application's own runtime switches, codecs and extension server URLs; a
//   failure leaves its status code (302 or 303) and text in the object.
// - The status code is UnknownAppLoadFailure until a step records a failure,
//   and a failing step sets the code and the text together.
// - Each StartLoad reports exactly once through the load callback: true with
//   a launched runtime, false with the status and text of the failure.
// - The application's own runtime switches each begin with a blank, and a
//   "$$" value cannot add a switch: blanks, double quotes, backslashes and
//   "$" in a value are percent-encoded.
// - StartServices never creates a service whose manifest URL is being created
//   further up the chain (the application itself included).
// - The application's log, its archives and their uploads are kept by the
//   CorvaneAppLog it owns, with the guarantees given there.
// - Remove deletes only inside the apps directory (and the apps directory
//   only inside the program's data folder), links and ".." resolved, and
//   answers true only when the application was installed (an install
//   directory older than this object, or a standalone application), the
//   install directory is gone and the standalone application, if any, was
//   removed.
// The load and the observer's completions are serialised by a recursive
// mutex; the queries take no lock (their callers serialise).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "App/AppConfigUrl.h"
#include "App/AppDescription.h"
#include "App/AppTypes.h"
#include "App/IAppConfig.h"
#include "CorvaneApp/CorvaneAppHost.h"
#include "CorvaneApp/CorvaneAppLog.h"
#include "MessageBus/EndpointId.h"
#include "Runtime/IRuntimeManagerInstallObserver.h"
#include "Runtime/RuntimeManager.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/CommandLine/CommandLineInfo.h"

class CorvaneApp : public IRuntimeManagerInstallObserver, public std::enable_shared_from_this<CorvaneApp> {
public:
    // Called once per load with the application and whether the load ended
    // with a launched runtime.
    using LoadCallbackFn = std::function<void(std::shared_ptr<CorvaneApp>, bool)>;
    using CreateAppConfigCallback =
        std::function<std::shared_ptr<IAppConfig>(const Base::FilePath&, const QEL::AppConfigUrl&, bool)>;

    CorvaneApp(const QEL::AppConfigUrl& appConfigUrl, const LoadCallbackFn& loadCallback,
        const CommandLineInfo& commandLineInfo, App::Type type, const CorvaneAppHost& host,
        CreateAppConfigCallback createAppConfigCallback);
    ~CorvaneApp() override;

    CorvaneApp(const CorvaneApp&) = delete;
    CorvaneApp& operator=(const CorvaneApp&) = delete;

    // The normalised manifest URL text, which is also the application's id.
    std::wstring GetAppConfigUrl() const;
    // The manifest's support address, or the one of "--support-email" when
    // the manifest gives only the default.
    std::wstring GetSupportEmail() const;
    std::wstring GetUserAppConfigArgs() const;
    // The text and status of the last recorded failure; the status is
    // UnknownAppLoadFailure while none is recorded.
    std::wstring GetLastError() const;
    StatusCode GetStatusCode() const;

    // Queries of the configuration.
    std::shared_ptr<IAppConfig> GetAppConfig() const;
    std::wstring GetAppConfigJson() const;
    // The same text, handed over from the load once (IAppConfig::TakeAppConfigJson).
    std::wstring TakeAppConfigJson();
    std::wstring GetManifestRuntimeVersion() const;
    // The manifest's runtime arguments followed by the application's own
    // switches.
    std::wstring GetRuntimeArguments() const;
    Base::FilePath GetCachedConfigPath() const;
    std::wstring GetUuid() const;
    std::wstring GetMinimumQelVersion() const;
    bool IsOfflineAccessEnabled() const;
    std::vector<IAppConfig::ServiceInfo>& GetServices() const;

    // Queries of the application's own state.
    CommandLineInfo GetCommandLineInfo() const;
    std::optional<std::wstring> GetCommandLineRuntimeArguments() const;
    bool IsLaunchedFromCvnProtocol() const;
    Base::FilePath GetAppInstallDirectory() const;
    std::optional<Base::FilePath> GetApplicationPath() const;
    bool IsService() const;
    bool ShouldRelaunchOnClose() const;
    void SetRelaunchOnClose(bool relaunch);
    bool WasManifestLoadedFromUrl() const;
    bool RequestsPermissions() const;
    Base::QelValue::Dict GetPermissions() const;
    void SetPermissions(const Base::QelValue::Dict& permissions);
    std::wstring GetSecurityRealm() const;
    // The fallback version once the load fell back to it, else the resolved
    // one.
    Version GetRuntimeVersion() const;
    // Whether the load fell back to the fallback version.
    bool IsUsingFallbackVersion() const;
    // A snapshot from which the application can be made again.
    App::AppDescription GetAppDescription() const;
    std::optional<Base::QelValue::List> GetCodecs() const;
    Base::QelValue::List GetExtensionServerUrls() const;

    // Whether the launch-apps request created the application.
    void SetLaunchedByLaunchApps(bool launchedByLaunchApps);
    // The application version id a launch-app request gave, kept as the
    // load context; setting it over one already kept is reported as an
    // assertion and replaces it.
    void SetAppLoadContext(const std::optional<std::wstring>& appLoadContext);

    // What a runtime's "started" event said of the application, each value
    // as the event gave it (none when it gave none).
    struct StartedEventDetails {
        std::optional<std::wstring> uuid;
        std::optional<std::wstring> clientType;
        std::optional<std::wstring> clientVersion;
        std::optional<std::wstring> parentAppUuid;
        std::optional<std::wstring> parentAppConfigUrl;
    };
    // Keeps the details of the "data" dictionary of a "started" event.
    void ParseStartedEvent(const Base::QelValue::Dict& data);
    const StartedEventDetails& GetStartedEventDetails() const;

    // What started the current load: set when the application is queued,
    // reset when it has closed (each expects the other state; a mismatch is
    // reported as an assertion).
    std::optional<App::LoadOrigin> GetLoadOrigin() const;
    bool IsLoadOriginEqualTo(App::LoadOrigin origin) const;
    void SetLoadOrigin(App::LoadOrigin origin);
    void ResetLoadOrigin();

    // The application log, kept by the CorvaneAppLog this object owns.
    using LogManagerUploadInfo = CorvaneAppLog::LogManagerUploadInfo;
    using EncryptStringResult = CorvaneAppLog::EncryptStringResult;
    bool IsAppLoggerRegistered() const;
    void RegisterAppLogger();
    void UnregisterAppLogger(const std::wstring& reason);
    void SetAppLoggerUserName(const std::wstring& userName);
    void SendApplicationLog(
        const std::wstring& reason, const std::optional<EndpointId>& endpoint, const std::wstring& messageId);
    EncryptStringResult EncryptString(const std::string& plain, const std::string& publicKey) const;
    // The prefix of the lines this application writes to the program's log.
    std::wstring LogPrefix() const;

    // Deletes the application's install directory, the apps directory when
    // it was the last, and its standalone application; false when there was
    // nothing installed to remove.
    bool Remove();

    // Creates the services the manifest lists and queues them ahead of the
    // application; false, with the status code saying why, when the
    // application cannot run without one.
    bool StartServices();

    // Runs the load up to the launch and reports through the load callback.
    void StartLoad();
    void SetLoadError(const std::wstring& error, StatusCode status);
    // The manifest's runtime assets URL when the global configuration set
    // none, else the program's.
    std::wstring GetRuntimeAssetsUrl() const;

    // IRuntimeManagerInstallObserver.
    StatusCode OnRuntimeInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeInstallComplete(const Version& version, bool success, bool userDidCancel, Base::FilePath path,
        const std::wstring& errorMessage) override;
    StatusCode OnRuntimeAssetsInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeAssetsInstallComplete(bool success, bool userDidCancel, const std::wstring& errorMessage) override;
    void OnInstallStageChanged(int stage, const std::wstring& text) override;

private:
    // Construction.
    bool InitializeAppConfig();
    bool CreateAndLoadAppConfig(bool parseOverride);
    void RemoveOverriddenInstallDirectory();
    void AppendRuntimeArgument(const std::wstring& name, const std::wstring& value);
    // Records the failure of a step; false, for the step to return.
    bool RecordFailure(const std::wstring& error, StatusCode status);

    // Codecs and extension server URLs of the trusted app configurations.
    std::optional<Base::QelValue::List> RetrieveCodecs(const std::shared_ptr<IAppConfig>& appConfig) const;
    Base::QelValue::List RetrieveExtensionServerUrls(const std::shared_ptr<IAppConfig>& appConfig) const;

    // The load.
    bool StartLoadWork();
    bool MaybeInstallOrUpdateStandaloneApp();
    bool InitializeCertifiedAppInfo();
    void RegisterFallbackVersion();
    std::wstring ChooseRuntimeVersion() const;
    bool ResolveRuntimeVersion(const std::wstring& versionText);
    void ContinueLoad();
    bool IsAppSecure();
    void LaunchRuntime();
    void ReportLoad(bool launched);

    // Removal.
    void MaybeRemoveAppsDirectory(const Base::FilePath& appsDirectory) const;
    // Whether the application had anything on the machine before Remove.
    bool IsInstalled() const;

    std::shared_ptr<QEL::RuntimeManager> m_runtimeManager;
    const CorvaneAppHost m_host;
    std::shared_ptr<IAppConfig> m_appConfig;
    Version m_runtimeVersion;
    QEL::AppConfigUrl m_appConfigUrl;
    std::wstring m_supportEmail;
    Base::FilePath m_installDirectory;
    // The install directory did not exist before this object created it.
    bool m_installDirectoryMadeHere = false;
    CommandLineInfo m_commandLineInfo;
    CreateAppConfigCallback m_createAppConfigCallback;
    std::wstring m_extraRuntimeArguments;
    std::wstring m_securityRealm;
    std::wstring m_lastError;
    StatusCode m_statusCode = StatusCode::UnknownAppLoadFailure;
    bool m_loadReported = false;
    LoadCallbackFn m_loadCallback;
    bool m_fallbackRegistered = false;
    bool m_usingFallback = false;
    Version m_fallbackVersion;
    // Serialises the install observer's progress reports.
    std::recursive_mutex m_installMutex;
    // Guards the load's state: the load and the install completions take turns on it.
    std::recursive_mutex m_loadMutex;
    std::shared_ptr<QEL::Service::CertificationService> m_certificationService;
    App::Type m_type;
    bool m_relaunchOnClose = false;
    bool m_requestsPermissions = false;
    bool m_manifestFromUrl = false;
    Base::QelValue::Dict m_permissions;
    std::optional<App::LoadOrigin> m_loadOrigin;
    std::optional<Base::QelValue::List> m_codecs;
    Base::QelValue::List m_extensionServerUrls;
    std::optional<Base::FilePath> m_applicationPath;
    bool m_launchedByLaunchApps = false;
    std::optional<std::wstring> m_appLoadContext;
    StartedEventDetails m_startedEvent;
    CorvaneAppLog m_log;
};

// A new application for the manifest URL, with the app configuration made by
// CreateAppConfig.
std::shared_ptr<CorvaneApp> CreateCorvaneApp(const QEL::AppConfigUrl& appConfigUrl,
    const CorvaneApp::LoadCallbackFn& loadCallback, const CommandLineInfo& commandLineInfo, App::Type type,
    const CorvaneAppHost& host);
