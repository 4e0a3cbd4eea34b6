/*
 * Brings the program up from its command line to running work, and takes it down again.
 * InitInstance runs the steps in a fixed order: command line, logging, configuration, analytics,
 * delegation, message bus, self-install, cache, auto-update and finally the requested work. A step
 * that settles the matter returns its StatusCode as the exit status, so ExitInstance must cope
 * with members that were never created. Until m_isStartingUp is cleared, ExitInstance sends no
 * exit event. Shutdown goes roughly the other way, stopping threads before releasing the objects
 * they may use.
 */
#include "CorvaneQEL.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "Analytics/ScopedAnalyticsEvent.h"
#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/InstalledAppDirectories.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "DesktopOwnerSettings/DosRetriever.h"
#include "Dialog/PlatformDialog.h"
#include "MessageBus/DelegateActionHandler.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "MessageBus/MessageDispatcher.h"
#include "MessageBus/MessageSenderImpl.h"
#include "MessageBus/Topics/OsProtocolsTopicHandler.h"
#include "Service/DependencyManager.h"
#include "Services/AnalyticsSigningKey.h"
#include "Services/HTTPRequestService.h"
#include "Shortcuts/AppSettingsManager.h"
#include "StandaloneApp/ApplicationInstaller.h"
#include "StartUp/SetUpPathProvider.h"
#include "Utils/Application/ApplicationCommandLine.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Guid.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Threading/ThreadId.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace {

constexpr wchar_t kInvalidArguments[] = L"Invalid command line arguments. Use --help for more information.";
constexpr wchar_t kMessagingEndpointName[] = L"CorvaneQEL_Messaging";
constexpr wchar_t kExitingReason[] = L"Exiting QEL";
// Passed to each pending request in turn and not shared between them, so three slow requests could
// hold up the exit for as long as 360 seconds.
constexpr unsigned kHttpRequestWaitSeconds = 120;

// Debug builds (the test build) send analytics to the test-only variable
// QEL_TEST_ANALYTICS_URL when it holds a valid URL; release builds ignore it.
std::optional<std::wstring> AnalyticsUrlOfTestVariable()
{
#ifdef QEL_TEST_HOOKS
    // getenv returns null for an unset variable, so that is checked before the text is converted.
    // A value that is no valid URL counts as unset.
    const char* value = std::getenv("QEL_TEST_ANALYTICS_URL");
    if (value != nullptr && Utils::Network::IsValidStandardUrl(UTF8ToWide(value))) {
        return UTF8ToWide(value);
    }
#endif
    return std::nullopt;
}

// The pre-check's answer on standard output, before logging has started.
void Print(const std::wstring& text, bool lineBreak)
{
    std::fputs(WideToUTF8(text).c_str(), stdout);
    if (lineBreak) {
        std::fputc('\n', stdout);
    }
    // Pushes the text out at once, so it doesn't depend on an orderly end of the process.
    std::fflush(stdout);
}

std::wstring ProcessArchitectureName()
{
    return UTF8ToWide(CpuArchitectureToString(Base::GetCurrentProcessArchitecture()));
}

void LogStartBanner(const CommandLineInfo& commandLine, const std::string& sessionId, bool isPrimary)
{
    // Needs logging and the context services, so InitInstance calls it only after setting up both.
    QEL_LOG(INFO, "GENERAL") << "Starting Corvane QEL - Version " << Utils::Application::GetApplicationVersion()
                             << " - Architecture " << ProcessArchitectureName() << " - Os "
                             << Utils::Environment::GetOSType() << " " << Utils::Environment::GetOSVersion();
    QEL_LOG(INFO, "GENERAL") << "[QEL Directory] - " << Paths::GetBundleDirectoryPath();
    QEL_LOG(INFO, "GENERAL") << "Command line arguments : " << commandLine.GetRawCommandLine();
    QEL_LOG(INFO, "GENERAL") << "QEL sessionId: " << sessionId;
    QEL_LOG(INFO, "GENERAL") << "Machine ID: " << Utils::Environment::GetMachineGuid();
    QEL_LOG(INFO, "GENERAL") << (isPrimary ? "<- Primary QEL" : "<- Secondary QEL");
}

// Delegation messages an earlier instance stored for this one.
void CollectStoredDelegationMessages(const CommandLineInfo& commandLine)
{
    DelegationMessageStorage* storage = DelegationMessageStorageFactory::GetForContext();
    // Stored messages are taken over only when a session ID was passed in, which marks this
    // process as the continuation of an earlier session. Without one they are dropped along with
    // the file.
    if (commandLine.HasSessionId()) {
        QEL_LOG(INFO, "GENERAL") << "Collecting delegation messages from database";
        const util::VoidOrError collected = storage->CollectDelegationMessagesFromDatabase();
        if (collected.has_error()) {
            QEL_LOG(ERROR, "GENERAL") << "Failed to collect messages from database after restart: "
                                      << collected.get_error();
        }
    }
    QEL_LOG(INFO, "GENERAL") << "Removing database file";
    // Runs in either case, even after a failed collection, so a later start can't pick up the same
    // messages again. It has to stay after the collection, which reads this file.
    const util::VoidOrError removed = storage->RemoveDatabaseIfExists();
    if (removed.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to remove database file: " << removed.get_error();
    }
}

// The standalone installation of "--install-application"; none without it.
std::optional<StatusCode> InstallApplicationIfAsked(IMasterConfig* masterConfig, IRegistry* registry)
{
    // No value lets the start go on; any status returned here ends it, whether the installation
    // worked or not.
    const std::optional<std::wstring> value =
        Base::CommandLine::ForCurrentProcess()->GetSwitchValue(L"--install-application");
    if (!value) {
        return std::nullopt;
    }
    const auto installer = StandaloneApp::ApplicationInstaller::Create(masterConfig, registry);
    const auto installed = installer->MaybeInstallApplication(Base::FilePath::FromWString(*value));
    if (installed.has_error()) {
        QEL_LOG(ERROR, "APP_INSTALLER") << "Installation of application '" << *value
                                        << "' failed: " << installed.get_error();
        return StatusCode::ApplicationInstallationFailed;
    }
    // The result has two layers: an error means the installation failed, while a result without a
    // path means the application was already up to date. Both results without an error end as
    // ApplicationInstalled.
    if (installed.get_value()) {
        QEL_LOG(INFO, "APP_INSTALLER") << "Application '" << *value << "' has been successfully installed under "
                                       << *installed.get_value();
    } else {
        QEL_LOG(INFO, "APP_INSTALLER") << "Application '" << *value << " is up to date and has not been installed";
    }
    return StatusCode::ApplicationInstalled;
}

}  // namespace

// Returns the exit status. The early returns leave whatever was built so far in place for
// ExitInstance to take down.
int CorvaneQEL::InitInstance()
{
    Threading::SetMainThreadId(Threading::GetCurrentThreadId());
    // Comes before logging starts, so a query such as --version prints its answer without a banner
    // or log lines.
    if (!CheckCommandLine()) {
        return static_cast<int>(StatusCode::InvalidArguments);
    }
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    // A passed session ID is kept, so logs and analytics of a continued session stay under one ID.
    // Otherwise a new GUID starts a session of its own.
    m_sessionId = commandLine.HasSessionId() ? WideToUTF8(commandLine.GetSessionId()) : GenerateGuid();
    // The role as it stands before delegation; logging and the banner use it. Delegate may change
    // it, so it is read afresh further down instead of reusing this value.
    const bool isPrimary = m_delegateService.IsPrimary();
    m_loggingManager->Init(isPrimary, commandLine.HasLogFileFormat() ? commandLine.GetLogFileFormat() : std::wstring(),
        commandLine.HasDebugMode());
    DependencyManager::GetInstance()->CreateContextServices(false);
    LogStartBanner(commandLine, m_sessionId, isPrimary);
    ChooseDialogPresenter(commandLine);

    m_analyticsCollector =
        std::make_unique<Analytics::AnalyticsCollectorImpl>(std::make_unique<Analytics::EmptyEventSupplierImpl>());
    // Has to come before the analytics manager, whose URL is taken from the configuration.
    if (const StatusCode status = InitConfig(); status != StatusCode::Success) {
        return static_cast<int>(status);
    }
    m_analyticsManager =
        std::make_shared<AnalyticsManager>(GetAnalyticsUrl(), GetAnalyticsSigningKey(), m_sessionId, *this);
    m_analyticsManager->StartThread();
    m_osProtocolsStorageDriver = OsProtocols::OsProtocolsStorageDriver::Create();
    // Placed before Delegate, so a standalone installation is done by this process itself and
    // never reaches the message bus.
    if (const auto installed = InstallApplicationIfAsked(&m_masterConfig, m_registry.get())) {
        return static_cast<int>(*installed);
    }

    // Three results let this process go on. Any other means that there is nothing more to do here
    // or that delegating failed, and it becomes the exit status.
    const StatusCode delegated = Delegate();
    if (delegated != StatusCode::Success && delegated != StatusCode::StartedAsChildProcess &&
        delegated != StatusCode::ForcefullyAcquiredPrimaryOwnership) {
        return static_cast<int>(delegated);
    }
    // A second primary must never take the bus.
    if (!m_delegateService.IsPrimary()) {
        QEL_LOG(ERROR, "GENERAL") << "Internal error: Expected to be primary QEL";
        return static_cast<int>(StatusCode::InternalError);
    }
    if (const StatusCode status = CreateAndInitializeMessageHandler(); status != StatusCode::Success) {
        return static_cast<int>(status);
    }
    CreateClosedAppEventsHandler();
    SetUpApplicationFlow();
    CollectStoredDelegationMessages(commandLine);
    // SelfInstalled ends this process too: either only the installation was asked for, or the
    // installed copy has been launched and takes over.
    if (const StatusCode status = SelfInstallAndRegisterProtocols(); status != StatusCode::Success) {
        return static_cast<int>(status);
    }

    QEL_LOG(INFO, "VERBOSE") << "Initializing QEL cache";
    const Base::FilePath cachePath = GetCachePath();
    // Asked before Initialize, so the answer describes what this start found on disk and not what
    // Initialize may have created.
    m_cacheExistedAtStart = Base::PathExists(cachePath);
    m_cache->Initialize(cachePath.AsWString());
    // Only AutoUpdated ends the start. Every other result, a failed update included, lets the
    // current version run on.
    if (AutoUpdate() == StatusCode::AutoUpdated) {
        return static_cast<int>(StatusCode::AutoUpdated);
    }
    SendAnalyticsStartedEvent();
    // From here on ExitInstance sends the exit event. Cleared right after the started event, so a
    // start that ended earlier reports neither.
    m_isStartingUp = false;
    m_workerThread.StartThread();
    CreateDelegateActionHandler();
    // A failure here is logged but does not stop the program.
    if (!StartPeriodicActions()) {
        QEL_LOG(ERROR, "GENERAL") << "Unable to start MsgWindow periodic updates.";
    }
    CreateRuntimeManager();
    return StartRequestedWork();
}

// Answers the query switches and checks the arguments. False ends the start, after an answered
// query as well as after bad arguments, and InitInstance returns InvalidArguments for both. The
// first matching switch wins: --help together with --version shows only the help text.
bool CorvaneQEL::CheckCommandLine()
{
    // Must come first, because the CommandLineInfo::Get call below reads what it sets up.
    InitCommandLineInfo();
    Base::CommandLine::SetForCurrentProcess(Utils::Application::CommandLineFromProcessArguments());
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    const bool noUi = commandLine.HasNoUi();
    if (commandLine.HasHelp()) {
        const std::wstring help = UTF8ToWide(commandLine.GetHelpText().str());
        if (noUi) {
            Print(help, true);
        } else {
            Dialog::ShowInfoMessageBox(help);
        }
        return false;
    }
    if (commandLine.HasVersion()) {
        // Goes to standard output in both modes; only with the no-UI switch does a line break
        // follow, so otherwise the output is exactly the version text.
        Print(Utils::Application::GetApplicationVersion().ToString(), noUi);
        return false;
    }
    if (commandLine.HasEnv()) {
        if (noUi) {
            Print(L"Production", true);
        } else {
            Dialog::ShowInfoMessageBox(L"Production");
        }
        return false;
    }
    if (commandLine.HasProcessArchitecture()) {
        Print(ProcessArchitectureName(), noUi);
        return false;
    }
    // Checked after the queries, so --help still works when the other arguments are wrong.
    if (commandLine.AreArgumentsValid()) {
        return true;
    }
    if (noUi) {
        Print(kInvalidArguments, true);
    } else {
        DisplayErrorMessageBox(std::wstring(), kInvalidArguments);
    }
    return false;
}

// Builds the message bus of the primary instance. InitInstance must have created
// m_osProtocolsStorageDriver and run InitConfig beforehand, because the topic handler takes the
// driver and the settings reader from them.
StatusCode CorvaneQEL::CreateAndInitializeMessageHandler()
{
    m_osProtocolsPrefsHelper = std::make_unique<OsProtocols::OsProtocolsPrefsHelperImpl>(m_cache);
    m_messageHandler = MessageHandler::Create();
    QEL_ASSERT(m_messageHandler);

    MessageHandler::InitParams params;
    params.identifier = kMessagingEndpointName;
    // The dispatcher is made from the handler it will belong to, so the handler has to exist
    // first, and Initialize then takes the dispatcher over with the other parameters.
    params.messageDispatcher = MakeMessageDispatcher(*m_messageHandler);
    params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
    params.mode = MessageHandler::STARTUP_MODE;
    if (!m_messageHandler->Initialize(std::move(params))) {
        InitializationError(
            L"Unable to create message handler.", static_cast<int>(StatusCode::InternalError), *CommandLineInfo::Get());
        return StatusCode::InternalError;
    }
    // Messages wait in start-up mode, so the router is complete before it
    // sees the first one; its handlers' answers go out through the sender.
    MessageBus::MessageRouter* router = m_messageHandler->GetMessageDispatcher()->GetMessageRouter();
    // Gets plain pointers to members of this object, so both must stay alive for as long as the
    // router can deliver messages.
    router->AddToQelMessageHandler(OsProtocols::OsProtocolsTopicHandler::Create(
        m_osProtocolsStorageDriver.get(), m_osProtocolsPrefsHelper.get(), m_desktopOwnerSettingsConfig.GetDosReader()));
    // The sender keeps no ownership of the handler or the router, which is why ExitInstance resets
    // the sender before the handler.
    m_messageSender = std::make_unique<MessageBus::MessageSenderImpl>(m_messageHandler.get(), router);
    router->SetMessageSender(m_messageSender.get());
    return StatusCode::Success;
}

// Shows the error to the user and writes it to the log, but returns nothing: callers still have to
// return the matching status themselves. The command line parameter is not used.
void CorvaneQEL::InitializationError(const std::wstring& error, int status, const CommandLineInfo&)
{
    const std::wstring message =
        L"QEL Failed on initialization.\n\nError: " + error + L"\n\nStatus Code: " + std::to_wstring(status);
    DisplayErrorMessageBox(std::wstring(), message);
    QEL_LOG(FATAL, "GENERAL") << Log::OwnLines(message);
}

// A configured URL wins, then the test variable in builds that have it, then the default.
std::wstring CorvaneQEL::GetAnalyticsUrl() const
{
    const std::wstring configured = m_masterConfig.GetAnalyticsUrl();
    if (!configured.empty()) {
        return configured;
    }
    return AnalyticsUrlOfTestVariable().value_or(m_masterConfig.GetDefaultAnalyticsUrl());
}

// Loads the settings in the order in which they depend on each other: master configuration,
// registry, command line URL, desktop owner settings, paths. Any status other than Success ends
// the start.
StatusCode CorvaneQEL::InitConfig()
{
    m_masterConfig.Init();
    QEL_LOG(INFO, "GENERAL") << "Initializing QEL configuration settings from Registry";
    // Shared because the registry configuration keeps hold of it: InitDesktopOwnerSettingsConfig
    // later fetches it back from there.
    const auto appSettingsManager = std::make_shared<AppSettingsManager>(m_registry.get(), &m_masterConfig);
    // Reports errors as text; an empty string means success.
    const std::wstring registryErrors = m_registryConfig.Init(appSettingsManager);
    if (!registryErrors.empty()) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to initialize the QEL config's settings from Registry";
        InitializationError(
            registryErrors, static_cast<int>(StatusCode::FailedToInitRegistryConfig), *CommandLineInfo::Get());
        return StatusCode::FailedToInitRegistryConfig;
    }

    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    if (commandLine.HasConfig()) {
        const std::wstring url = commandLine.GetConfig();
        // The URL is parsed into m_primaryAppConfigUrl only after it has passed this check, so a
        // bad one never becomes the primary application.
        if (!ValidateConfigUrl(url, std::wstring())) {
            return StatusCode::BadAppConfigURI;
        }
        m_primaryAppConfigUrl.Parse(url);
    }

    InitDesktopOwnerSettingsConfig();
    m_desktopOwnerSettingsConfig.ParseDesktopOwnerSettings();
    if (m_desktopOwnerSettingsConfig.DesktopOwnerFileExists()) {
        QEL_LOG(INFO, "VERBOSE") << "DesktopOwnerSettings has been activated";
        // Read once here and kept for later. It can stay empty, in which case no version is pinned
        // and, for example, a self-install may replace any older copy.
        m_dosQelVersionPattern = m_desktopOwnerSettingsConfig.GetDosReader()->GetQelDosControlsVersionPattern();
        if (m_dosQelVersionPattern) {
            QEL_LOG(INFO, "AUTO_UPDATE") << "Configured QEL DOS Controls version: "
                                         << m_dosQelVersionPattern->ToString();
        }
    } else if (m_registryConfig.IsDesktopOwnerSettingsMandatory()) {
        // The administrator's settings must be in force: without them the
        // program does not run.
        const std::wstring error = L"Could not reach DesktopOwnerSettings file, which is specified as mandatory";
        QEL_LOG(ERROR, "GENERAL") << error;
        InitializationError(error, static_cast<int>(StatusCode::InternalError), commandLine);
        return StatusCode::InternalError;
    } else {
        QEL_LOG(INFO, "VERBOSE")
            << "Could not reach DesktopOwnerSettings file, but it was not specified as mandatory - continuing";
    }

    // Needs the master configuration and the command line, both read above. The install directory
    // and its default can be settled only after this call.
    const util::VoidOrError paths =
        SetUpPathProvider(Paths::PathProviderFactory::GetForContext(), commandLine, m_masterConfig);
    if (paths.has_error()) {
        QEL_LOG(ERROR, "INIT") << "Unable to configure paths: " << paths.get_error();
        return StatusCode::InternalError;
    }
    SetQelInstallDirectory();
    ChooseAssetsUrl();
    return StatusCode::Success;
}

// Hands the desktop owner settings their source. The retriever runs first and is then given away,
// so the configuration owns one that has already done its retrieval.
bool CorvaneQEL::InitDesktopOwnerSettingsConfig()
{
    Base::FilePath dataFolder;
    if (!Paths::GetQelDataDirectoryPath(&dataFolder)) {
        // Without a data directory there is nowhere to keep retrieved settings, so the
        // configuration gets no retriever.
        return false;
    }
    auto retriever = std::make_unique<DesktopOwnerSettings::DosRetriever>(&m_resourceFactory, dataFolder);
    retriever->Run();
    m_desktopOwnerSettingsConfig.Init(
        m_registryConfig.GetAppSettingsManager(), std::move(retriever), m_analyticsCollector.get());
    return true;
}

// Also runs after a start that ended early, so the message handler and the analytics manager are
// tested before use. The order matters: new messages are held off first, then the applications are
// let go, then the threads stop, and only then are the bus and the services destroyed.
void CorvaneQEL::ExitInstance()
{
    if (m_messageHandler) {
        m_messageHandler->SwitchToModeIfNeeded(MessageHandler::SHUTDOWN_MODE);
    }
    // Stopped before the analytics manager, so no heartbeat fires while that one is shutting down.
    m_analyticsHeartbeatTimer.reset();
    // A start that ended before the started event sends no exit event either, so the two stay
    // paired.
    if (m_analyticsManager && !m_isStartingUp) {
        ScopedAnalyticsEvent exitEvent(L"exit", m_analyticsManager.get());
        exitEvent.SetValue(L"errorCode", Base::QelValue(GetExitCode()));
        exitEvent.SetValue(
            L"numberOfInstalledApps", Base::QelValue(static_cast<int>(App::GetInstalledAppDirectories().size())));
    }
    QEL_LOG(INFO, "GENERAL") << "Exiting QEL... - Exit Code: " << GetExitCode();
    QEL_LOG(INFO, "VERBOSE") << "Uninitializing loaded apps";
    {
        // The block frees the lock before the threads are stopped below. Held across StopThread,
        // it could block a worker that needs it to finish.
        std::lock_guard<std::recursive_mutex> lock(m_appsMutex);
        while (!m_appsPendingLoad.Empty()) {
            m_appsPendingLoad.PopFront()->UnregisterAppLogger(kExitingReason);
        }
        for (const auto& [key, app] : m_loadedApps) {
            if (!app) {
                QEL_LOG(ERROR, "VERBOSE") << "app: " << key << "; is null, not calling UnregisterAppLogger";
                continue;
            }
            QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(QEL::AppConfigUrl(app->GetAppConfigUrl()))
                                     << "Uninitializing loaded app " << app->GetAppConfigUrl();
            // Keeps the application alive past m_loadedApps.clear(), since the worker thread may
            // still be using it. Its last reference in this object goes with m_closedApps, once
            // that thread has stopped.
            m_closedApps.push_back(app);
            app->UnregisterAppLogger(kExitingReason);
        }
        m_loadedApps.clear();
    }
    // Follows the exit event above, which needs the manager still running to be sent.
    if (m_analyticsManager) {
        m_analyticsManager->StopThread();
    }
    QEL_LOG(INFO, "VERBOSE") << "Stopping app worker thread";
    m_workerThread.StopThread();
    {
        std::lock_guard<std::recursive_mutex> lock(m_appsMutex);
        // Covers applications closed earlier during the run as well as those moved here just now,
        // so for the latter UnregisterAppLogger is called a second time.
        for (const auto& app : m_closedApps) {
            if (!app) {
                QEL_LOG(ERROR, "VERBOSE") << "app is null, not calling UnregisterAppLogger";
                continue;
            }
            QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(QEL::AppConfigUrl(app->GetAppConfigUrl()))
                                     << "Finalizing closed app " << app->GetAppConfigUrl();
            app->UnregisterAppLogger(kExitingReason);
        }
        m_closedApps.clear();
    }
    // The list is copied so the waiting happens without the lock, which a finishing request may
    // need in order to leave the list. The shared pointers keep each request alive until its wait
    // is over.
    std::vector<std::shared_ptr<HTTPRequestService>> pendingRequests;
    {
        std::lock_guard<std::recursive_mutex> lock(m_httpRequestsMutex);
        pendingRequests = m_pendingHttpRequests;
    }
    QEL_LOG(INFO, "VERBOSE") << "Waiting for " << pendingRequests.size() << " HTTP request(s) to finish";
    for (const auto& request : pendingRequests) {
        request->Wait(kHttpRequestWaitSeconds);
    }
    // Done while the message handler still exists; after Destroy below, late messages could no
    // longer be dealt with.
    HandleLateDelegationMessagesIfNeeded();
    ShutdownPendingHealthCheck();
    if (m_messageHandler) {
        QEL_LOG(INFO, "SHUTDOWN") << "Calling MessageHandler.Destroy()";
        m_messageHandler->Destroy();
    }
    Threading::ThreadedTaskDelegator::GetInstance()->Shutdown();
    DependencyManager::GetInstance()->DestroyContextServices();
    // No destructor runs at exit: what the main object owns and must let go
    // of goes here; the lock and the descriptors go to the system.
    m_delegateActionHandler.reset();
    m_messageSender.reset();
    m_messageHandler.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(m_appsMutex);
        // Whatever was still loading is dropped here without further calls, and the lock is taken
        // again because these lists are shared state.
        while (!m_appsBeingLoaded.Empty()) {
            m_appsBeingLoaded.PopFront();
        }
        m_failedApps.clear();
    }
    QEL_LOG(INFO, "VERBOSE") << "ExitInstance() complete";
}
