#pragma once

// The program: one main object per process, made before main runs and
// reached from every thread through GetInstance. It is the application shell,
// the owner of the process's long-lived collaborators (configuration,
// registry, state cache, message handler, analytics, delegation, worker
// thread, application collections) and the application core that the message
// bus, the topic handlers and the removal service reach through its
// interfaces.
//
// Guarantees:
// - Constructing it takes the single-instance lock when it can (unless the
//   process was started to install an application), registers the program's
//   service factories in a fixed order and closes registration.
// - InitInstance runs the start-up sequence on the logic thread and answers a
//   StatusCode: 0 keeps the program running, anything else is the exit code.
// - ExitInstance copes with a start-up that ended at any step. No destructor
//   runs at exit: what must be released is released there.
// - m_appsMutex guards the application collections and lists,
//   m_httpRequestsMutex the pending HTTP requests; both are recursive.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/AnalyticsCollector.h"
#include "App/AppRegistry.h"
#include "App/ResourceFactory.h"
#include "AutoUpdate/PinnedVersionSelector.h"
#include "Bus/MessageHandler.h"
#include "Cache/QELCache.h"
#include "Config/MasterConfig.h"
#include "Config/RegistryConfig.h"
#include "CorvaneApp/AppCollection.h"
#include "CorvaneApp/CorvaneAppHost.h"
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"
#include "Interfaces/ApplicationsController.h"
#include "Interfaces/ApplicationsUninstallController.h"
#include "Interfaces/EndSessionHandler.h"
#include "MacApplication.h"
#include "MessageBus/IMessageSender.h"
#include "OsProtocols/OsProtocolsPrefsHelper.h"
#include "OsProtocols/OsProtocolsStorageDriver.h"
#include "Runtime/RuntimeManager.h"
#include "Runtime/WorkerThread.h"
#include "RuntimeHealthcheck/HealthCheckAppManifest.h"
#include "RuntimeHealthcheck/HealthCheckRequestMaker.h"
#include "Services/AnalyticsManager.h"
#include "Services/DelegateService.h"
#include "Services/PendingHttpRequestsInterface.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/Base/TempFileImpl.h"
#include "Utils/Base/Time.h"
#include "Utils/Base/VersionPattern.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Download/QELDownloaderImpl.h"
#include "Utils/Log/LoggingManager.h"
#include "Utils/Timers/Timer.h"

class CommandLineInfo;
class HTTPRequestService;
class IAppConfig;
class IFileSystem;
class IRegistry;
struct RuntimeHost;
struct TopicHost;

namespace MessageBus {
class DelegateActionHandler;
}

namespace QEL {
class RuntimeManagerAdapter;
}

class CorvaneQEL : public Utils::Application::MacApplication,
                   public ApplicationsController,
                   public ApplicationsUninstallController,
                   public EndSessionHandler::Observer,
                   public PendingHttpRequestsInterface {
public:
    CorvaneQEL();
    ~CorvaneQEL() override;

    static CorvaneQEL* GetInstance();

    // The shell.
    int InitInstance() override;
    void ExitInstance() override;
    void HandleCvnLinkLaunch(const GURL& url) override;
    bool HoldsSingleInstanceLock() const override;

    // ApplicationsController.
    CreateAppResult CreateApp(QEL::AppConfigUrl url, const CommandLineInfo& commandLine, App::Type type,
        const std::wstring& unused1, const std::wstring& unused2, ShowErrors showErrors) override;
    bool ResolveAppDirectoryName(const std::wstring& name, std::wstring& manifestUrl) override;
    void ReportError(const std::wstring& headline, const std::shared_ptr<CorvaneApp>& app, const std::wstring& url,
        const std::wstring& details, const std::wstring& error, const std::wstring& supportAddress) override;
    void AddAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin) override;
    std::shared_ptr<CorvaneApp> GetApp(const std::wstring& key) override;
    void OnAppClosed(const std::wstring& manifestUrl) override;
    StatusCode RemoveApp(const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine) override;

    // ApplicationsUninstallController.
    void AfterRemoveApplication(bool removed, const std::wstring& manifestUrl) override;
    void UninstallationFinished(util::VoidOrError result) override;

    // EndSessionHandler::Observer: not implemented on this platform (reported
    // as an assertion).
    void OnEndSessionReceived() override;

    Base::Time GetStartTime() const;
    WorkerThread& GetWorkerThread();
    IResourceFactory* GetResourceFactory();
    // The runtime manager; empty until start-up has made it.
    std::shared_ptr<QEL::RuntimeManager> GetRuntimeManager() const;
    // How many applications are in "LOADING".
    std::size_t CountAppsBeingLoaded();
    // What the topic delegates reach of this object, as it is now.
    TopicHost GetTopicHost();

    // The error box, unless the process's command line has "--no-ui".
    void DisplayErrorMessageBox(const std::wstring& title, const std::wstring& message);
    // Whether the application may be launched under the secure-by-default
    // rules.
    bool IsAppSecure(std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig);
    // PendingHttpRequestsInterface: the requests that the shutdown waits for.
    void RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override;
    void UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) override;

    // Starts a copy of the program with the command line a child gets; after
    // a successful start this process takes no more bus messages and its
    // queued delegation messages are in the database for the child.
    bool LaunchChildProcess(const Base::FilePath& program, std::optional<Base::FilePath> workingDirectory,
        const Base::CommandLine::Tokens& tokens);
    // The tokens without the parent-only switches, values re-quoted, with the
    // session id and "--wait-for-parent" of this process.
    util::ValueOrError<Base::CommandLine::Tokens> GetCommandLineForChild(const Base::CommandLine::Tokens& tokens) const;

    // Whether the desktop owner's pinned version pattern excludes this
    // program's version (never while running as the installer).
    bool IsOwnVersionForbiddenByPinnedVersionPattern() const;
    // The executable's name begins with "qel-installer".
    static bool IsRunningAsInstaller();

    // The state cache's file in the program's data folder.
    static Base::FilePath GetCachePath();
    static std::wstring PathToWideString(const Base::FilePath& path);

    // The base URL of the app-directory service: "--app-directory-url" when
    // not empty, else the configured one, else the maker's.
    std::wstring GetAppDirectoryUrl() const;
    // Quits with the code when no runtime is watched, no removal is queued
    // and no application waits to load. Any thread: the test runs on the
    // logic thread.
    void MaybeExit(StatusCode code);
    // The analytics manager; null until start-up has made it and after the
    // exit has let it go.
    std::shared_ptr<AnalyticsManagerInterface> GetAnalyticsManager() const;

private:
    friend class CorvaneQELTest;

    // Binds the members the resource factory hands out (see ResourceFactory)
    // and answers the factory; called first among the members' initialisers.
    IResourceFactory* BindResourceFactory();

    // Start-up.
    bool CheckCommandLine();
    StatusCode CreateAndInitializeMessageHandler();
    void InitializationError(const std::wstring& error, int status, const CommandLineInfo& commandLine);
    std::wstring GetAnalyticsUrl() const;
    bool ValidateConfigUrl(const std::wstring& configUrl, const std::wstring& supportAddress);
    // The handler of the second instances' command lines, on the router of
    // the message handler's dispatcher.
    void CreateDelegateActionHandler();
    // Shows dialogs on the desktop when a display is there, GTK starts on the
    // UI thread and "--no-ui" is absent; otherwise they stay headless. Logs
    // the choice.
    void ChooseDialogPresenter(const CommandLineInfo& commandLine);

    // Configuration.
    StatusCode InitConfig();
    bool InitDesktopOwnerSettingsConfig();

    // Hand-over and late delegation.
    StatusCode Delegate();
    void HandleLateDelegationMessagesIfNeeded();

    // Self-install and URL schemes.
    void SetQelInstallDirectory();
    StatusCode SelfInstallAndRegisterProtocols();
    StatusCode SelfInstallToDirectory(const Base::FilePath& source, const Base::FilePath& installDirectory,
        bool onlySelfInstall, std::wstring& error);
    bool ShouldOverwriteExistingQELBinary(const Base::FilePath& target);
    static util::ValueOrError<std::unique_ptr<Base::TempFileImpl>> MoveToTemporaryFile(const Base::FilePath& path);

    // Self-update and the assets URL.
    void ChooseAssetsUrl();
    StatusCode AutoUpdate();
    // The selector of the desktop owner's pinned version below the root;
    // none without a pinned pattern or a usable root.
    std::unique_ptr<AutoUpdate::PinnedVersionSelector> MakePinnedVersionSelector(const std::wstring& rootUrl) const;

    // Analytics.
    void SendAnalyticsStartedEvent();
    bool StartPeriodicActions();
    void SendAnalyticsHeartbeat(Timers::Timer* timer);

    // The runtime manager and its install adapter.
    void CreateRuntimeManager();
    // The application flow: the load queue, creation and the start-up's
    // choice of work. The queue, the app registry and the removal service
    // serve the logic thread: calls from other threads are posted there, and
    // the methods below that move applications through the collections
    // check the recorded logic thread.
    struct AppLoadedContinuationData;
    void SetUpApplicationFlow();
    int StartRequestedWork();
    CorvaneAppHost MakeAppHost();
    StatusCode UpdateUrlIfSnapshot(QEL::AppConfigUrl& url, const CommandLineInfo& commandLine, bool showErrors);
    StatusCode CreateAndQueueApp(
        const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine, App::LoadOrigin origin);
    StatusCode StartRuntimeHealthCheck(const Version& version);
    // Queues the application from the logic thread's next task; until then
    // it counts as being created.
    void PostAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin);
    void MaybeStartNextAppLoad();
    void StartAppLoad(std::shared_ptr<CorvaneApp> app);
    void OnAppLoaded(std::shared_ptr<CorvaneApp> app, bool success);
    void UpdateAppStateAfterSuccesfulLoad(std::shared_ptr<CorvaneApp> app);
    void OnAppLoadedContinuation(std::unique_ptr<AppLoadedContinuationData> data);
    void SendAnalyticsOnAppLoad(std::shared_ptr<CorvaneApp> app);
    // No runtime watched, no removal queued, nothing pending, no application
    // being created and no hand-over of a second instance received and not
    // yet handled.
    bool IsNothingLeftToDo();

    // The runtime processes: the closed-app events handler, observing from
    // then on.
    void CreateClosedAppEventsHandler();
    // What the runtime services reach of this object.
    RuntimeHost MakeRuntimeHost();

    // The runtime health check: its request goes out once the health-check
    // application has loaded; its completion reports the results, lets go of
    // the request maker and the manifest and closes the application.
    struct PendingHealthCheck {
        std::shared_ptr<HealthCheckRequestMaker> requestMaker;
        HealthCheckRequestMaker::ResponseCallback completion;
        App::ApplicationId applicationId;
        std::shared_ptr<HealthCheckAppManifest> manifest;
        std::unique_ptr<App::AppRegistryObserver> loadObserver;
    };
    std::shared_ptr<HealthCheckRequestMaker> CreateHealthCheckRequestMaker();
    void PerformPendingHealthCheck();
    void OnRuntimeHealhCheckComplete(Version version, QEL::AppConfigUrl url,
        std::shared_ptr<HealthCheckRequestMaker> requestMaker, std::shared_ptr<HealthCheckAppManifest> manifest,
        HealthCheckRequestMaker::ResponseType response);
    // At exit: a check that never completed lets go of its request maker,
    // then of its manifest file.
    void ShutdownPendingHealthCheck();

    ResourceFactory m_resourceFactory;
    std::unique_ptr<IRegistry> m_registry;
    RegistryConfig m_registryConfig;
    std::shared_ptr<QEL::Models::QELCache> m_cache;
    std::unique_ptr<OsProtocols::OsProtocolsPrefsHelper> m_osProtocolsPrefsHelper;
    std::unique_ptr<OsProtocols::OsProtocolsStorageDriver> m_osProtocolsStorageDriver;
    std::unique_ptr<MessageHandler> m_messageHandler;
    std::unique_ptr<Analytics::AnalyticsCollector> m_analyticsCollector;
    std::shared_ptr<AnalyticsManager> m_analyticsManager;
    DesktopOwnerSettingsConfig m_desktopOwnerSettingsConfig;
    std::optional<Base::VersionPattern> m_dosQelVersionPattern;
    MasterConfig m_masterConfig;
    Base::Time m_startTime;
    std::string m_sessionId;
    std::unique_ptr<LoggingManager> m_loggingManager;
    QEL::Service::DelegateService m_delegateService;
    App::AppCollection m_appsPendingLoad{"PENDING"};
    App::AppCollection m_appsBeingLoaded{"LOADING"};
    std::unordered_map<std::wstring, std::shared_ptr<CorvaneApp>> m_loadedApps;
    std::vector<std::shared_ptr<CorvaneApp>> m_failedApps;
    std::vector<std::shared_ptr<CorvaneApp>> m_closedApps;
    // CreateApp calls that have not returned, on any thread: an application's
    // services load while it is created, and it is queued only afterwards.
    int m_appsBeingCreated = 0;
    // Guards the application collections and lists above and m_appsBeingCreated.
    std::recursive_mutex m_appsMutex;
    // Guards m_pendingHttpRequests.
    std::recursive_mutex m_httpRequestsMutex;
    std::string m_qelInstallDirectory;
    std::wstring m_assetsUrl;
    bool m_isAssetsUrlConfigured = false;
    bool m_cacheExistedAtStart = false;
    bool m_isStartingUp = true;
    std::vector<std::shared_ptr<HTTPRequestService>> m_pendingHttpRequests;
    std::shared_ptr<IFileSystem> m_fileSystem;
    // Set once the runtime manager exists; the worker thread asks after
    // each batch.
    std::atomic<bool> m_runtimeManagerMade{false};
    WorkerThread m_workerThread;
    QEL::AppConfigUrl m_primaryAppConfigUrl;
    std::unique_ptr<Timers::Timer> m_analyticsHeartbeatTimer;
    std::unique_ptr<MessageBus::IMessageSender> m_messageSender;
    std::shared_ptr<QEL::RuntimeManager> m_runtimeManager;
    std::unique_ptr<MessageBus::DelegateActionHandler> m_delegateActionHandler;
    std::shared_ptr<QEL::RuntimeManagerAdapter> m_runtimeManagerAdapter;
    std::optional<PendingHealthCheck> m_pendingHealthCheck;
    Utils::Download::QELDownloaderImpl m_qelDownloader{&m_masterConfig};
};
