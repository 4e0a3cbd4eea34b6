/*
 * Creates applications from config URLs, takes them through a load queue on the logic thread,
 * removes them, and quits the process when no work is left. CreateApp builds and checks an
 * application; AddAppToLoadQueue makes it pending, StartAppLoad moves it to the loading list, and
 * OnAppLoaded files it as loaded or failed before the next load or the quit. The lists and the
 * creation count are guarded by m_appsMutex, which is recursive because these methods call each
 * other while holding it. Calls from other threads to queue, remove or exit are posted to the
 * logic thread.
 */
#include "CorvaneQEL.h"

#include <functional>
#include <utility>

#include "Analytics/ScopedAnalyticsEvent.h"
#include "App/AppConfig.h"
#include "App/AppRegistry.h"
#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneApp/CertifiedAppInformation.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneApp/SystemAppsUrlRewriter.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "MessageBus/DelegateActionHandler.h"
#include "Runtime/DependentAppsRegistry.h"
#include "Runtime/RuntimeMonitor.h"
#include "Runtime/RuntimePathProvider.h"
#include "Services/RemoveAppManager.h"
#include "Utils/Application/ApplicationCommandLine.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Common/Common.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/net/base/Escape.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Threading/LogicThreadChecker.h"
#include "Utils/Threading/ThreadId.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

// The outcome of one load, handed from OnAppLoaded to OnAppLoadedContinuation. errorTitle is set
// only for a failure the user is to be told about, so it is empty after a success, a cancelled
// install or a call without an application.
struct CorvaneQEL::AppLoadedContinuationData {
    std::shared_ptr<CorvaneApp> app;
    bool appLoadResult = false;
    std::optional<std::wstring> errorTitle;
};

namespace {

constexpr wchar_t kUnableToLoadApp[] = L"Unable to load app";
// Logged by both places that quit for lack of work, OnAppLoadedContinuation and MaybeExit, so the
// log reads the same from either.
constexpr char kNothingLeftToDo[] = "There are no apps running or in progress app installs. Terminating the QEL.";

bool OnLogicThread()
{
    return Threading::GetCurrentThreadId() == Threading::GetMainThreadID();
}

void PostToLogicThread(std::function<void()> task)
{
    Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(std::move(task));
}

// The app directory's request URL for the name, which goes in as one
// percent-encoded path segment; none for a name that cannot be one.
std::optional<std::wstring> AppDirectoryRequestUrl(const std::wstring& base, const std::wstring& name)
{
    // A dot is an unreserved URL character, so the encoding below would leave "." and ".." as they
    // are and they would act as path steps instead of names. An empty name gives no segment at
    // all.
    if (name.empty() || name == L"." || name == L"..") {
        return std::nullopt;
    }
    std::wstring url = base;
    // Only the name is encoded, from its UTF-8 bytes; base is taken as given. With a base ending
    // in /seg, the name a/b gives /seg/api/v1/apps/a%2Fb, so the slash does not open a further
    // path level.
    for (const std::wstring& part : {std::wstring(L"api"), std::wstring(L"v1"), std::wstring(L"apps"),
             UTF8ToWide(net::EscapeAllExceptUnreserved(WideToUTF8(name)))}) {
        url = Utils::Common::JoinPath(url, part, false);
    }
    return url;
}

// Counts one application as being created for the scope's life.
class CreationCount {
public:
    CreationCount(std::recursive_mutex& mutex, int& count) : m_mutex(mutex), m_count(count)
    {
        // The lock covers only the change of the count, not the scope's life, so other threads can
        // use the lists while an application is being created.
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    ~CreationCount()
    {
        std::lock_guard lock(m_mutex);
        --m_count;
    }

    // A copy would lower the count in its own destructor without ever having raised it.
    CreationCount(const CreationCount&) = delete;
    CreationCount& operator=(const CreationCount&) = delete;

private:
    // Both are held by reference and must outlive the object, also when a posted task is what
    // keeps it alive.
    std::recursive_mutex& m_mutex;
    int& m_count;
};

}  // namespace

void CorvaneQEL::SetUpApplicationFlow()
{
    QEL::RemoveAppManagerFactory::GetForContext();
}

// Gathers what an application uses of the main object. Much of it is raw pointers into this
// object, and isAppSecure captures this, so an application must not use its host after the main
// object is gone.
CorvaneAppHost CorvaneQEL::MakeAppHost()
{
    CorvaneAppHost host;
    host.controller = this;
    host.isAppSecure = [this](std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig) {
        return IsAppSecure(std::move(app), std::move(appConfig));
    };
    host.cache = m_cache;
    host.assetsUrl = m_assetsUrl;
    host.isAssetsUrlConfigured = m_isAssetsUrlConfigured;
    host.processCommandLine = CommandLineInfo::Get();
    host.masterConfig = &m_masterConfig;
    host.desktopOwnerSettings = &m_desktopOwnerSettingsConfig;
    host.registry = m_registry.get();
    host.analyticsCollector = m_analyticsCollector.get();
    host.sessionId = m_sessionId;
    host.pendingHttpRequests = this;
    host.messageHandler = m_messageHandler.get();
    return host;
}

// Links.

void CorvaneQEL::HandleCvnLinkLaunch(const GURL& link)
{
    const std::wstring text = UTF8ToWide(link.spec());
    QEL::AppConfigUrl url;
    url.Parse(text);
    // Built from the link alone, so the switches of the process do not reach CreateApp through
    // this argument; --no-ui on the process command line, for one, does not silence the error box
    // of UpdateUrlIfSnapshot.
    const CommandLineInfo commandLine(Base::CommandLine::FromTokens({text}), std::wstring());
    const CreateAppResult result =
        CreateApp(url, commandLine, App::Type::Application, std::wstring(), std::wstring(), ShowErrors::Yes);
    if (result.status != StatusCode::Success) {
        QEL_LOG(ERROR, "CVN_LINK") << GetAppLogPrefix(url) << "Creation of application for url '" << text
                                   << "' failed with error: " << StatusCodeToString(result.status);
        return;
    }
    QEL_ASSERT_REPORT_IF_FALSE(result.app, "create_app_result.pApp", "Assertion failure");
    // Posted even when this already runs on the logic thread, so the load begins only after the
    // link handler has returned.
    PostAppToLoadQueue(result.app, App::LoadOrigin::DelegatedLaunch);
}

// Application creation.

ApplicationsController::CreateAppResult CorvaneQEL::CreateApp(QEL::AppConfigUrl url, const CommandLineInfo& commandLine,
    App::Type type, const std::wstring&, const std::wstring&, ShowErrors showErrors)
{
    // Creating an application can load its services to their end before this returns. The exit
    // check after such a load must find the count above zero, or the process would quit before the
    // application itself is queued.
    const CreationCount creation(m_appsMutex, m_appsBeingCreated);
    m_registryConfig.UpdateKeys();
    m_desktopOwnerSettingsConfig.UpdateKeys();
    // Rewritten before anything else reads url, so the config check, the application and the
    // stored hash all use the same address.
    url = SystemAppsUrlRewriter(&m_masterConfig).Rewrite(url);
    // Only logged here; the config load that follows decides what an unusable URL leads to, with
    // its own status and report.
    if (!url.IsValid()) {
        QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(url) << "Invalid URI. Failed to normalize URI";
    }
    if (const StatusCode status = UpdateUrlIfSnapshot(url, commandLine, showErrors == ShowErrors::Yes);
        status != StatusCode::Success) {
        return CreateAppResult(status);
    }
    // The callback captures this and runs when the load begun by StartAppLoad ends. It has to
    // arrive on the logic thread, which OnAppLoaded checks.
    auto app = CreateCorvaneApp(
        url, [this](std::shared_ptr<CorvaneApp> loaded, bool success) { OnAppLoaded(std::move(loaded), success); },
        commandLine, type, MakeAppHost());
    // Handed back without an error box, even with ShowErrors::Yes, unlike the two refusals that
    // follow.
    if (app->GetStatusCode() == StatusCode::AutoUpdated) {
        return CreateAppResult(StatusCode::AutoUpdated);
    }
    if (app->GetStatusCode() == StatusCode::NoWriteAccess) {
        if (showErrors == ShowErrors::Yes) {
            InitializationError(app->GetLastError(), static_cast<int>(StatusCode::NoWriteAccess), commandLine);
        }
        return CreateAppResult(StatusCode::NoWriteAccess);
    }
    const std::wstring minimumText = app->GetMinimumQelVersion();
    const Version minimum(minimumText);
    const Version own = Utils::Application::GetApplicationVersion();
    if (!minimumText.empty() && minimum.IsValid() && own.IsValid() && minimum > own) {
        if (showErrors == ShowErrors::Yes) {
            InitializationError(L"App declared minimum QEL version of " + minimum.ToString() +
                    L", but current QEL version is " + own.ToString(),
                static_cast<int>(StatusCode::MinimumQelVersionNotSatisfied), commandLine);
        }
        return CreateAppResult(StatusCode::MinimumQelVersionNotSatisfied);
    }
    // Comes after the checks, so an application refused by them has started no services. The
    // reason for a failure is read from the application's own status.
    if (!app->StartServices()) {
        return CreateAppResult(app->GetStatusCode());
    }
    // Recorded under the rewritten URL, and only for an application that passed everything above;
    // saving at once puts it in the cache file before the application is queued.
    m_cache->SetAppHash(url.GetUrl());
    m_cache->Save();
    return CreateAppResult(app);
}

// Loads the config behind url once, before any application object exists, so that an unreadable
// one ends the creation early with a reason. The config object serves this check only;
// CreateCorvaneApp is given the URL, not the object.
StatusCode CorvaneQEL::UpdateUrlIfSnapshot(QEL::AppConfigUrl& url, const CommandLineInfo& commandLine, bool showErrors)
{
    const std::shared_ptr<IAppConfig> appConfig = CreateAppConfig(Base::FilePath(), url, false);
    std::wstring userText;
    if (appConfig->Load(userText, true)) {
        return StatusCode::Success;
    }
    const std::wstring loadError = appConfig->GetLoadError();
    // The box needs both the caller's consent and a command line without --no-ui; if either is
    // lacking, the same reason goes to the log instead.
    if (showErrors && !commandLine.HasNoUi()) {
        const std::wstring supportAddress =
            commandLine.HasSupportEmail() ? commandLine.GetSupportEmail() : std::wstring(QEL::kDefaultSupportEmail);
        ReportError(L"Unable to open app", nullptr, url.GetUrl(), userText, loadError, supportAddress);
    } else {
        // No box tells the reason: the log does.
        QEL_LOG(ERROR, "VERBOSE") << GetAppLogPrefix(url) << "Unable to open app " << url.GetUrl() << ": " << userText
                                  << (loadError.empty() ? L"" : L" ") << loadError;
    }
    QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(url) << "Failed to read app config.";
    return StatusCode::FailedToReadAppConfig;
}

// Creates an application and queues it if there is one. The status tells the caller whether the
// failure should end the process: while other work remains, a failed creation is answered with
// Success. For example, an unreadable config gives FailedToReadAppConfig with nothing else going
// on, but Success while another application is pending.
StatusCode CorvaneQEL::CreateAndQueueApp(
    const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine, App::LoadOrigin origin)
{
    const CreateAppResult result =
        CreateApp(url, commandLine, App::Type::Application, std::wstring(), std::wstring(), ShowErrors::Yes);
    if (result.app) {
        AddAppToLoadQueue(result.app, origin);
    }
    if (result.status == StatusCode::Success) {
        return StatusCode::Success;
    }
    // IsNothingLeftToDo does not look at the loading list, so it is checked here as well; one lock
    // over both keeps an application from moving between the lists in between.
    std::lock_guard lock(m_appsMutex);
    return IsNothingLeftToDo() && m_appsBeingLoaded.Empty() ? result.status : StatusCode::Success;
}

// Picks one piece of work in a fixed order: a removal, then a runtime health check, then the
// primary application. With several of the switches given, the first in that order wins and the
// others are not looked at. The result is a StatusCode as an int, where Success also stands for
// work that is still going on.
int CorvaneQEL::StartRequestedWork()
{
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    if (commandLine.HasRemoveApp()) {
        // This branch returns before the switch further down, so it has to leave start-up mode
        // itself.
        m_messageHandler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
        QEL::RemoveAppManagerFactory::GetForContext()->StartRemoval(m_primaryAppConfigUrl.GetOriginalUrl(),
            *Base::CommandLine::ForCurrentProcess(), this, m_registryConfig.m_noUi);
        return static_cast<int>(StatusCode::Success);
    }
    if (const std::optional<Version> version = commandLine.GetRuntimeHealthCheckVersion()) {
        return static_cast<int>(StartRuntimeHealthCheck(*version));
    }
    const StatusCode status =
        CreateAndQueueApp(m_primaryAppConfigUrl, commandLine, App::LoadOrigin::ConfigSwitchOnCommandLine);
    const std::wstring prefix = GetAppLogPrefix(m_primaryAppConfigUrl);
    QEL_LOG(INFO, "VERBOSE") << prefix << "Result of loading primary application: " << StatusCodeToString(status);
    // A primary application whose load began has already caused this switch in StartAppLoad; this
    // call covers one that failed earlier, which would otherwise leave the handler in start-up
    // mode.
    m_messageHandler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
    // Work handed over by delegation counts as success even if the primary application failed, so
    // its error status does not reach the caller.
    if (m_delegateActionHandler && m_delegateActionHandler->HandleDelegationMessagesStoredInMemory()) {
        QEL_LOG(INFO, "VERBOSE") << prefix << "Found and handled pending delegation messages";
        return static_cast<int>(StatusCode::Success);
    }
    if (status == StatusCode::Success) {
        return static_cast<int>(StatusCode::Success);
    }
    // Applications taken over can be in the map although nothing was loaded here; they turn the
    // failure of the primary application into Success.
    std::lock_guard lock(m_appsMutex);
    if (m_loadedApps.empty()) {
        return static_cast<int>(status);
    }
    QEL_LOG(INFO, "TAKEOVER") << "Found " << m_loadedApps.size() << " loaded apps inherited during takeover";
    return static_cast<int>(StatusCode::Success);
}

// App directory names.

std::wstring CorvaneQEL::GetAppDirectoryUrl() const
{
    const CommandLineInfo* commandLine = CommandLineInfo::Get();
    // An empty --app-directory-url= counts as not given, so the choice falls through to the
    // configuration and then to the built-in address.
    if (commandLine && commandLine->HasAppDirectoryUrl() && !commandLine->GetAppDirectoryUrl().empty()) {
        return commandLine->GetAppDirectoryUrl();
    }
    const std::wstring configured = m_masterConfig.GetAppDirectoryUrl();
    return configured.empty() ? std::wstring(QEL::kMakerConfigServiceUrl) : configured;
}

// Turns an app directory name into a config URL. A good answer is stored under the directory and
// the name; when the request or its answer fails, the stored one for the same pair is used. A name
// that cannot be a path segment returns before both the request and the stored answer. After
// false, configUrl is empty.
bool CorvaneQEL::ResolveAppDirectoryName(const std::wstring& name, std::wstring& configUrl)
{
    configUrl.clear();
    // Captures configUrl by reference, so the prefix is worked out anew for each line: from the
    // empty string at first, and from the resolved URL once there is one.
    const auto prefix = [&configUrl] { return GetAppLogPrefix(configUrl); };
    const std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    const std::wstring base = GetAppDirectoryUrl();
    QEL_LOG(INFO, "VERBOSE") << prefix() << "App directory url: " << base;
    const std::optional<std::wstring> url = AppDirectoryRequestUrl(base, name);
    if (!url) {
        QEL_LOG(ERROR, "VERBOSE") << prefix() << "Not an app directory name: '" << name << "'";
        return false;
    }
    std::wstring body;
    if (!request->Get(*url, body)) {
        QEL_LOG(ERROR, "VERBOSE") << prefix() << "Unable to resolve app directory name value: " << name
                                  << "; from the app directory";
    } else if (const auto parsed = Base::ParseJsonDict(body); parsed.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << prefix() << "Unable to parse config: " << parsed.get_error()
                                  << "; config: " << body;
    } else if (const std::wstring* manifestUrl = parsed.get_value().FindString(L"manifest_url"); !manifestUrl) {
        QEL_LOG(ERROR, "VERBOSE") << prefix() << "Error parsing app directory response";
    } else {
        configUrl = *manifestUrl;
        m_cache->SetResolvedAppDirectoryName(base, name, configUrl);
        QEL_LOG(INFO, "VERBOSE") << prefix() << "Resolved app directory name: " << name
                                 << "; to the app config url: " << configUrl;
        return true;
    }
    // Reached after each of the three failures: no reply, a body that is not JSON, or JSON without
    // a string under manifest_url. An answer of {"manifest_url": 7} belongs to the last, since a
    // number is not a string.
    configUrl = m_cache->GetResolvedAppDirectoryName(base, name);
    if (configUrl.empty()) {
        return false;
    }
    QEL_LOG(INFO, "VERBOSE") << prefix() << "Using cached config url: " << configUrl
                             << "; for app directory name: " << name;
    return true;
}

// The load queue.

void CorvaneQEL::AddAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin)
{
    // The registry and the queue are worked on from the logic thread. From another thread this
    // only posts, so on return the application is not yet pending.
    if (!OnLogicThread()) {
        PostAppToLoadQueue(std::move(app), origin);
        return;
    }
    std::lock_guard lock(m_appsMutex);
    const std::wstring id = app->GetAppConfigUrl();
    const std::wstring prefix = GetAppLogPrefix(id);
    App::AppRegistry* registry = App::AppRegistryFactory::GetForContext();
    // An application under uninstallation is refused with a warning and not queued. One known in
    // any other state is queued again, and StartAppLoad then finds its entry and leaves its state
    // alone.
    if (registry->HasApplication(id)) {
        if (registry->GetApplicationState(id) == App::ApplicationState::Uninstalling) {
            const std::wstring text = L"The app with config url: " + id +
                L" is currently uninstalling. Please try again after uninstallation complete.";
            QEL_LOG(INFO, "REMOVE_APP") << prefix << text;
            QEL::RemoveAppManagerFactory::GetForContext()->ShowRemovalWarning(
                WideToUTF8(text), m_registryConfig.m_noUi);
            return;
        }
        registry->NotifyRunningAppLoaded(id);
    }
    app->SetLoadOrigin(origin);
    m_appsPendingLoad.PushBack(app);
    QEL_LOG(INFO, "GENERAL") << prefix << "Added app to load queue: " << id
                             << ", origin: " << App::LoadOriginToString(origin);
    // A load of this origin starts at once, beside whatever is loading; the others wait their
    // turn. Because this all happens under the lock, no application of this origin is left
    // pending, which MaybeStartNextAppLoad asserts.
    if (app->IsLoadOriginEqualTo(App::LoadOrigin::FallbackResolverManifestAssesment)) {
        StartAppLoad(app);
    } else {
        MaybeStartNextAppLoad();
    }
}

void CorvaneQEL::PostAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin)
{
    // Still counted as being created until it is queued, so that no exit
    // check finds nothing left to do meanwhile; the count goes on the logic
    // thread before the queueing, or with the task if it never runs.
    auto creation = std::make_shared<std::optional<CreationCount>>();
    // The count cannot be copied, yet std::function needs a copyable callable. The shared pointer
    // is what the closure copies, and the optional lets the task drop the count early.
    creation->emplace(m_appsMutex, m_appsBeingCreated);
    PostToLogicThread([this, app = std::move(app), origin, creation] {
        creation->reset();
        AddAppToLoadQueue(app, origin);
    });
}

// Starts the oldest pending application unless an ordinary one is still loading; a running
// FallbackResolverManifestAssesment load does not hold it back. It starts one per call, so the
// chain goes on only because each finished load calls it again from OnAppLoadedContinuation.
void CorvaneQEL::MaybeStartNextAppLoad()
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    std::lock_guard lock(m_appsMutex);
    QEL_ASSERT_REPORT_IF_FALSE(m_appsPendingLoad.GetOldestAppWithLoadOriginEuqalTo(
                                   App::LoadOrigin::FallbackResolverManifestAssesment) == nullptr,
        "m_appsPendingLoad.GetOldestAppWithLoadOriginEuqalTo( "
        "App::LoadOrigin::FallbackResolverManifestAssesment) == nullptr",
        "Assertion failure");
    if (!m_appsPendingLoad.Empty() &&
        !m_appsBeingLoaded.GetOldestAppWithLoadOriginNotEqualTo(App::LoadOrigin::FallbackResolverManifestAssesment)) {
        StartAppLoad(m_appsPendingLoad.Front());
    }
}

// Moves the application from pending to loading, enters it in the registry and starts it. It must
// be pending and not already loading.
void CorvaneQEL::StartAppLoad(std::shared_ptr<CorvaneApp> app)
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    std::lock_guard lock(m_appsMutex);
    QEL_ASSERT(m_messageHandler);
    QEL_ASSERT(m_appsPendingLoad.Has(app));
    QEL_ASSERT(!m_appsBeingLoaded.Has(app));
    m_appsPendingLoad.Remove(app);
    m_appsBeingLoaded.PushBack(app);

    const std::wstring id = app->GetAppConfigUrl();
    App::AppRegistry* registry = App::AppRegistryFactory::GetForContext();
    QEL_ASSERT_REPORT_IF_FALSE(registry, "app_registry", "Assertion failure");
    // Only a new entry is set to Loading; an application loaded again keeps its state until the
    // load succeeds. A manifest that cannot be parsed is logged, and the load goes on without
    // handing one to the registry.
    if (registry && !registry->HasApplication(id)) {
        registry->AddApplication(id);
        if (const std::shared_ptr<IAppConfig> appConfig = app->GetAppConfig()) {
            if (std::unique_ptr<App::AppManifest> manifest = appConfig->GetAppManifest()) {
                registry->NotifyManifestLoaded(id, std::move(manifest));
            } else {
                QEL_LOG(WARNING, "APP") << GetAppLogPrefix(id) << "Manifest parse error.";
            }
        }
        registry->SetApplicationState(id, App::ApplicationState::Loading);
    }
    // The first load after start-up hands on the delegation messages held
    // meanwhile, each on its own: nothing is said to follow it.
    if (m_messageHandler &&
        m_messageHandler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE) == MessageHandler::STARTUP_MODE &&
        m_delegateActionHandler) {
        // The switch answers with the mode it left, so only the load that ends start-up mode gets
        // here; later ones are answered with NORMAL_MODE.
        DelegationMessageStorageFactory::GetForContext()->HandleDelegationMessagesStoredInMemory(
            [this](MessageBus::ToQelMessage message) {
                m_delegateActionHandler->HandleDelegateActionMessage(std::move(message), false);
            });
    }
    // Has to stay last. A load can end inside this call, and OnAppLoaded then expects the
    // application in the loading list; setting Loading afterwards would overwrite the Loaded
    // state.
    app->StartLoad();
}

// Files the outcome of a load and passes it on to OnAppLoadedContinuation. Without an application
// nothing is filed and no error is shown, but the exit check still follows.
void CorvaneQEL::OnAppLoaded(std::shared_ptr<CorvaneApp> app, bool success)
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    std::lock_guard lock(m_appsMutex);
    auto data = std::make_unique<AppLoadedContinuationData>();
    if (app) {
        QEL_ASSERT_REPORT_IF_FALSE(m_appsBeingLoaded.Has(app), "m_appsBeingLoaded.Has(pApp)", "Assertion failure");
        if (success) {
            UpdateAppStateAfterSuccesfulLoad(app);
        } else {
            // With the entry gone, a later attempt at the same URL is registered as new, and
            // RemoveApp does not take the application for a running one.
            App::AppRegistryFactory::GetForContext()->RemoveApplicationWithError(
                app->GetAppConfigUrl(), App::FailureReason::QelLoadError, app->GetLastError());
            m_failedApps.push_back(app);
            data->errorTitle = kUnableToLoadApp;
            app->UnregisterAppLogger(kUnableToLoadApp);
            // A cancelled install is filed as failed and keeps its status for the exit code, but
            // the user caused it, so clearing the title suppresses the error box.
            if (app->GetStatusCode() == StatusCode::UserCanceledInstall) {
                data->errorTitle.reset();
            }
        }
    }
    data->app = std::move(app);
    data->appLoadResult = success;
    OnAppLoadedContinuation(std::move(data));
}

void CorvaneQEL::UpdateAppStateAfterSuccesfulLoad(std::shared_ptr<CorvaneApp> app)
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    if (!app) {
        return;
    }
    const std::wstring id = app->GetAppConfigUrl();
    const std::wstring prefix = GetAppLogPrefix(id);
    std::lock_guard lock(m_appsMutex);
    // Notes this application as a dependent of each service it lists; an application that is
    // itself a service adds no such entries.
    if (!app->IsService()) {
        for (const IAppConfig::ServiceInfo& service : app->GetServices()) {
            DependentAppsRegistry::GetInstance().AddDependentApp(service.manifestUrl, id);
        }
    }
    // The map holds one application per config URL, so a second load of the same URL replaces the
    // first object there.
    if (m_loadedApps.count(id) > 0) {
        QEL_LOG(WARNING, "VERBOSE") << prefix << "App with config url: " << id
                                    << " already exists, overwriting its map entry";
    }
    m_loadedApps[id] = app;
    App::AppRegistryFactory::GetForContext()->SetApplicationState(id, App::ApplicationState::Loaded);
    QEL_LOG(INFO, "GENERAL") << prefix << "Successfully loaded the app: " << id;
}

// Reports a failure, sends the analytics, and then either quits or starts the next load. On the
// quitting path the application stays in the loading list, since its removal comes after the
// return.
void CorvaneQEL::OnAppLoadedContinuation(std::unique_ptr<AppLoadedContinuationData> data)
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    QEL_ASSERT(data);
    if (!data) {
        return;
    }
    std::lock_guard lock(m_appsMutex);
    if (data->errorTitle) {
        QEL_ASSERT(!data->appLoadResult);
        ReportError(
            *data->errorTitle + L":", data->app, std::wstring(), std::wstring(), std::wstring(), std::wstring());
    }
    SendAnalyticsOnAppLoad(data->app);
    // The finished application is still in the loading list at this point. The check ignores that
    // list, or the application that just ended would keep the process alive by itself.
    if (IsNothingLeftToDo()) {
        const std::wstring prefix = data->app ? GetAppLogPrefix(data->app->GetAppConfigUrl()) : std::wstring();
        QEL_LOG(INFO, "GENERAL") << prefix << kNothingLeftToDo;
        // The process ends with the status of the application whose load failed, such as
        // FailedToInstallRuntime; after a successful load, or without an application, it is
        // Success.
        const StatusCode code =
            data->appLoadResult ? StatusCode::Success : (data->app ? data->app->GetStatusCode() : StatusCode::Success);
        Quit(static_cast<int>(code));
        return;
    }
    QEL_ASSERT(data->app);
    QEL_ASSERT(m_appsBeingLoaded.Has(data->app));
    // Must come before the next start, because MaybeStartNextAppLoad starts nothing while an
    // ordinary application is in this list.
    m_appsBeingLoaded.Remove(data->app);
    MaybeStartNextAppLoad();
}

void CorvaneQEL::SendAnalyticsOnAppLoad(std::shared_ptr<CorvaneApp> app)
{
    if (!app) {
        QEL_LOG(ERROR, "VERBOSE") << "Could not get app, will not send OnAppLoad analytics";
        return;
    }
    const std::shared_ptr<IAppConfig> appConfig = app->GetAppConfig();
    ScopedAnalyticsEvent event(L"onAppLoad", m_analyticsManager.get());
    event.SetValue(L"enableOfflineAccess", Base::QelValue(app->IsOfflineAccessEnabled()));
    event.SetValue(L"runtimeVersion", Base::QelValue(app->GetManifestRuntimeVersion()));
    // Tells only whether there were user arguments; their text is not sent.
    event.SetValue(L"userArgs", Base::QelValue(!app->GetUserAppConfigArgs().empty()));
    event.SetValue(L"permissions", Base::QelValue(app->RequestsPermissions()));
    event.SetValue(L"manifestUrl", Base::QelValue(app->GetAppConfigUrl()));
    event.SetValue(L"runtimeInstallDir", Base::QelValue(PathToWideString(Runtime::GetRuntimeInstallationsDir())));
    event.SetValue(L"apiDiagnostics", Base::QelValue(appConfig && appConfig->GetApiDiagnostics()));
    // Offline runs are reported once, and only when the manifest came from its URL. A stored count
    // of 2 goes out as ranOffline 2 and is then removed, so the next event carries none; a count
    // of 0 adds no field.
    if (app->WasManifestLoadedFromUrl()) {
        const std::wstring id = app->GetAppConfigUrl();
        if (const int ranOffline = m_cache->GetRanOffline(id); ranOffline > 0) {
            event.SetValue(L"ranOffline", Base::QelValue(ranOffline));
            m_cache->RemoveRanOffline(id);
            m_cache->Save();
        }
    }
}

// The shared pointer is copied under the lock, so the result stays usable after OnAppClosed erases
// the entry. A key with no entry gives null.
std::shared_ptr<CorvaneApp> CorvaneQEL::GetApp(const std::wstring& key)
{
    std::lock_guard lock(m_appsMutex);
    const auto found = m_loadedApps.find(key);
    return found == m_loadedApps.end() ? nullptr : found->second;
}

// A repeated call for the same URL finds no entry and returns, so the application enters the
// closed list once.
void CorvaneQEL::OnAppClosed(const std::wstring& manifestUrl)
{
    std::lock_guard lock(m_appsMutex);
    const auto found = m_loadedApps.find(manifestUrl);
    if (found == m_loadedApps.end()) {
        return;
    }
    if (const std::shared_ptr<CorvaneApp> app = found->second) {
        app->ResetLoadOrigin();
        app->UnregisterAppLogger(L"App closed by user");
        m_closedApps.push_back(app);
    }
    m_loadedApps.erase(found);
}

bool CorvaneQEL::IsNothingLeftToDo()
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
    std::lock_guard lock(m_appsMutex);
    // A hand-over passes from the bus to the delegate-action handler on this
    // thread, and from that handler's worker task into the applications
    // being created before the task stops counting it: read in that order,
    // it is seen at one stage at least.
    if ((m_messageHandler && m_messageHandler->HasHandOverWaiting()) ||
        (m_delegateActionHandler && m_delegateActionHandler->HasHandOverInProgress())) {
        return false;
    }
    // Running applications count through the runtime monitor, not through m_loadedApps, so entries
    // left in that map do not keep the process alive. The loading list is left out too; callers
    // that care about it check it themselves.
    return !QEL::RuntimeMonitorFactory::GetForContext()->IsMonitoringAnyProcess() &&
        !QEL::RemoveAppManagerFactory::GetForContext()->IsRemovalInProgress() && m_appsPendingLoad.Empty() &&
        m_appsBeingCreated == 0;
}

// Quits with the code if nothing is left; otherwise the code is dropped and the process stays.
// From another thread the check is made later, when the posted task runs.
void CorvaneQEL::MaybeExit(StatusCode code)
{
    if (!OnLogicThread()) {
        PostToLogicThread([this, code] { MaybeExit(code); });
        return;
    }
    if (IsNothingLeftToDo()) {
        QEL_LOG(INFO, "GENERAL") << kNothingLeftToDo;
        Quit(static_cast<int>(code));
    }
}

// Removal.

StatusCode CorvaneQEL::RemoveApp(const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine)
{
    // Success means only that the request was taken: a refusal returns it as well, and the outcome
    // of a real removal arrives in UninstallationFinished.
    if (!OnLogicThread()) {
        // Copies of url and commandLine go into the task, since the caller's objects may be gone
        // when it runs.
        PostToLogicThread([this, url, commandLine] { RemoveApp(url, commandLine); });
        return StatusCode::Success;
    }
    const std::wstring id = url.GetUrl();
    QEL::RemoveAppManager* manager = QEL::RemoveAppManagerFactory::GetForContext();
    App::AppRegistry* registry = App::AppRegistryFactory::GetForContext();
    // An entry means the application is in use or being uninstalled. Failed loads do not block a
    // removal, because OnAppLoaded has taken their entries out.
    if (registry->HasApplication(id)) {
        const bool uninstalling = registry->GetApplicationState(id) == App::ApplicationState::Uninstalling;
        const std::wstring text = L"The app with config url: " + id +
            (uninstalling ? L" is in queue for uninstalling. Please try again after uninstallation complete."
                          : L" is currently running. Please try again after closing the app.");
        QEL_LOG(WARNING, "REMOVE_APP") << GetAppLogPrefix(id) << text;
        manager->ShowRemovalWarning(WideToUTF8(text), m_registryConfig.m_noUi);
        return StatusCode::Success;
    }
    const bool noUi = m_registryConfig.m_noUi || commandLine.HasNoUi();
    const Base::CommandLine processCommandLine = Utils::Application::CommandLineFromProcessArguments();
    // One removal runs at a time; a request made meanwhile is queued with the same arguments.
    if (!manager->IsRemovalInProgress()) {
        manager->StartRemoval(id, processCommandLine, this, noUi);
    } else {
        manager->QueueRemoval(id, processCommandLine, this, noUi);
    }
    return StatusCode::Success;
}

// Drops the cached values of a removed application one kind at a time and writes the file once at
// the end. A new kind of value stored per application needs its own line here, or it would outlive
// the removal.
void CorvaneQEL::AfterRemoveApplication(bool removed, const std::wstring& manifestUrl)
{
    QEL_LOG(INFO, "REMOVE_APP") << GetAppLogPrefix(manifestUrl) << "AfterRemoveApplication()";
    if (!removed) {
        return;
    }
    std::lock_guard lock(m_appsMutex);
    m_cache->RemoveAppHash(manifestUrl);
    m_cache->RemoveLastUsedRuntime(manifestUrl);
    m_cache->RemoveLastUsedSecurityRealm(manifestUrl);
    m_cache->RemoveRanOffline(manifestUrl);
    m_cache->RemoveOfflineAccessEnabled(manifestUrl);
    m_cache->RemoveTimeAppLastStarted(manifestUrl);
    m_cache->RemoveTimeAppInstalled(manifestUrl);
    m_cache->RemoveSecurityRealms(manifestUrl);
    m_cache->Save();
}

// Both outcomes go through MaybeExit, so the process quits with the code only if no application or
// other removal keeps it busy.
void CorvaneQEL::UninstallationFinished(util::VoidOrError result)
{
    if (result.has_error()) {
        QEL_LOG(ERROR, "REMOVEAPP") << "Failed to uninstall application: " << result.get_error();
        MaybeExit(StatusCode::FailedToRemoveApp);
        return;
    }
    QEL_LOG(INFO, "REMOVEAPP") << "Successfully removed application";
    MaybeExit(StatusCode::Success);
}
