/*
 * Lets tests read and replace members of the one CorvaneQEL object and run its private steps
 * singly. The class holds no state of its own: what a test changes stays in the main object for
 * the tests after it, unless it is put back. StartApplicationFlow and EndApplicationFlow form a
 * pair, called on the same thread: the first makes that thread the main one and builds the message
 * handler, the collector and the cache contents, and the second runs the pending work, empties the
 * application lists and takes the handler, sender and collector down.
 */
#pragma once

// The tests' way to the main object's private members: the main object names
// this class its friend. Each accessor reaches one member of the process's
// main object (MainObjectEnvironment). Header-only.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "CorvaneQEL.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Threading/ThreadId.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"
#include "platform/RunLoop/RunLoop.h"

class CorvaneQELTest {
public:
    static CorvaneQEL& MainObject()
    {
        // The instance is asked for on each call and not kept, so an accessor does not hold on to
        // an object that has since been replaced.
        CorvaneQEL* mainObject = CorvaneQEL::GetInstance();
        QEL_ASSERT_MSG(mainObject != nullptr, "The test executable has no main object (MainObjectEnvironment)");
        return *mainObject;
    }

    // The const reference lets a test change the cache it points to, but not put another cache in
    // its place. Accessors that answer a plain reference to a smart pointer, such as
    // HeartbeatTimer, allow both.
    static const std::shared_ptr<QEL::Models::QELCache>& Cache() { return MainObject().m_cache; }
    static MasterConfig& Config() { return MainObject().m_masterConfig; }
    // The main object keeps ownership: the pointer must not be deleted, and it holds only as long
    // as m_registry keeps the same object.
    static IRegistry* Registry() { return MainObject().m_registry.get(); }
    static std::string& SessionId() { return MainObject().m_sessionId; }

    static StatusCode InitConfig() { return MainObject().InitConfig(); }

    static std::wstring GetAnalyticsUrl() { return MainObject().GetAnalyticsUrl(); }

    // Error reports, analytics and the self-update step.
    static const std::vector<std::shared_ptr<HTTPRequestService>>& PendingHttpRequests()
    {
        // Read-only, so a test can count and inspect the requests but not add or drop one.
        return MainObject().m_pendingHttpRequests;
    }
    static void ChooseAssetsUrl() { MainObject().ChooseAssetsUrl(); }
    static std::wstring& AssetsUrl() { return MainObject().m_assetsUrl; }
    static bool& IsAssetsUrlConfigured() { return MainObject().m_isAssetsUrlConfigured; }
    static StatusCode AutoUpdate() { return MainObject().AutoUpdate(); }
    static std::optional<Base::VersionPattern>& DosQelVersionPattern() { return MainObject().m_dosQelVersionPattern; }
    static bool StartPeriodicActions() { return MainObject().StartPeriodicActions(); }
    static std::unique_ptr<Timers::Timer>& HeartbeatTimer() { return MainObject().m_analyticsHeartbeatTimer; }
    static void SendAnalyticsHeartbeat(Timers::Timer* timer) { MainObject().SendAnalyticsHeartbeat(timer); }
    static void HandleLateDelegationMessagesIfNeeded() { MainObject().HandleLateDelegationMessagesIfNeeded(); }

    // The runtime manager's step.
    static void CreateRuntimeManager() { MainObject().CreateRuntimeManager(); }
    static std::shared_ptr<QEL::RuntimeManager>& RuntimeManager() { return MainObject().m_runtimeManager; }
    static std::shared_ptr<QEL::RuntimeManagerAdapter>& RuntimeManagerAdapter()
    {
        return MainObject().m_runtimeManagerAdapter;
    }
    // An atomic cannot be copied; the reference gives the live flag, which a test can load again
    // or set.
    static std::atomic<bool>& RuntimeManagerMade() { return MainObject().m_runtimeManagerMade; }
    // The application flow.
    static StatusCode CreateAndInitializeMessageHandler() { return MainObject().CreateAndInitializeMessageHandler(); }
    static void SetUpApplicationFlow() { MainObject().SetUpApplicationFlow(); }
    // The suffix keeps the function from hiding the type MessageHandler, which this class also
    // names without a namespace. AnalyticsManagerMember and RegistryConfigMember follow the same
    // rule, while RuntimeManager can do without because its type is written with QEL::.
    static std::unique_ptr<MessageHandler>& MessageHandlerMember() { return MainObject().m_messageHandler; }
    static std::unique_ptr<MessageBus::IMessageSender>& MessageSender() { return MainObject().m_messageSender; }
    static std::unique_ptr<Analytics::AnalyticsCollector>& AnalyticsCollector()
    {
        return MainObject().m_analyticsCollector;
    }
    static std::shared_ptr<AnalyticsManager>& AnalyticsManagerMember() { return MainObject().m_analyticsManager; }
    static QEL::AppConfigUrl& PrimaryAppConfigUrl() { return MainObject().m_primaryAppConfigUrl; }
    static RegistryConfig& RegistryConfigMember() { return MainObject().m_registryConfig; }
    static App::AppCollection& PendingApps() { return MainObject().m_appsPendingLoad; }
    static App::AppCollection& LoadingApps() { return MainObject().m_appsBeingLoaded; }
    static std::unordered_map<std::wstring, std::shared_ptr<CorvaneApp>>& LoadedApps()
    {
        return MainObject().m_loadedApps;
    }
    static std::vector<std::shared_ptr<CorvaneApp>>& FailedApps() { return MainObject().m_failedApps; }
    static std::vector<std::shared_ptr<CorvaneApp>>& ClosedApps() { return MainObject().m_closedApps; }
    static int ExitCode() { return MainObject().GetExitCode(); }
    static int StartRequestedWork() { return MainObject().StartRequestedWork(); }
    static StatusCode CreateAndQueueApp(
        const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine, App::LoadOrigin origin)
    {
        return MainObject().CreateAndQueueApp(url, commandLine, origin);
    }

    // Self-install.
    static bool ShouldOverwriteExistingQELBinary(const Base::FilePath& target)
    {
        return MainObject().ShouldOverwriteExistingQELBinary(target);
    }
    static StatusCode SelfInstallToDirectory(
        const Base::FilePath& source, const Base::FilePath& installDirectory, bool onlySelfInstall, std::wstring& error)
    {
        return MainObject().SelfInstallToDirectory(source, installDirectory, onlySelfInstall, error);
    }
    static util::ValueOrError<std::unique_ptr<Base::TempFileImpl>> MoveToTemporaryFile(const Base::FilePath& path)
    {
        // This is a static function of CorvaneQEL, so unlike its neighbours it does not go through
        // MainObject and needs no instance.
        return CorvaneQEL::MoveToTemporaryFile(path);
    }

    // The application flow as the start-up makes it, with the calling thread
    // as the logic thread (owning the task delegator): the message handler,
    // the removal manager, an analytics collector without events and the
    // cache read from its file. The end undoes it after the logic thread's
    // pending work, with the application lists emptied and no quit left.
    static void StartApplicationFlow()
    {
        // Comes first so that the steps below already run on the thread known as the main one.
        // EndApplicationFlow takes this back as its last step.
        Threading::SetMainThreadId(Threading::GetCurrentThreadId());
        // The instance answered is not used; what counts is that the call is made on this thread.
        Threading::ThreadedTaskDelegator::GetInstance();
        // The handler has to exist from here on, as EndApplicationFlow calls it without a null
        // check.
        QEL_ASSERT(CreateAndInitializeMessageHandler() == StatusCode::Success);
        SetUpApplicationFlow();
        AnalyticsCollector() =
            std::make_unique<Analytics::AnalyticsCollectorImpl>(std::make_unique<Analytics::EmptyEventSupplierImpl>());
        Cache()->Initialize(CorvaneQEL::GetCachePath().AsWString());
    }
    static void EndApplicationFlow()
    {
        // Pending tasks run while the handler, the sender and the collector still exist; run after
        // the resets below, they would find null members.
        Platform::RunLoop::Current()->RunUntilIdle();
        // These two are replaced by new, empty collections that carry their names again, where the
        // plain containers below are just cleared.
        PendingApps() = App::AppCollection("PENDING");
        LoadingApps() = App::AppCollection("LOADING");
        LoadedApps().clear();
        FailedApps().clear();
        ClosedApps().clear();
        // Placed after the lists are emptied, so quitting finds no application in them, and before
        // the sender and the handler are gone.
        MainObject().Quit(0);
        MessageSender().reset();
        // Destroy needs the handler still alive, so it precedes the reset. The pointer must not be
        // null: each call of this function needs a StartApplicationFlow before it.
        MessageHandlerMember()->Destroy();
        MessageHandlerMember().reset();
        AnalyticsCollector().reset();
        // Last, so that everything above is still torn down with this thread as the main one.
        Threading::ResetMainThreadIdForTesting();
    }

    // The runtime health check.
    static StatusCode StartRuntimeHealthCheck(const Version& version)
    {
        return MainObject().StartRuntimeHealthCheck(version);
    }
    static void OnRuntimeHealhCheckComplete(const Version& version, const QEL::AppConfigUrl& url,
        std::shared_ptr<HealthCheckRequestMaker> requestMaker, std::shared_ptr<HealthCheckAppManifest> manifest,
        HealthCheckRequestMaker::ResponseType response)
    {
        // A test can hand in a response of its own and so try an outcome without waiting for a
        // request. The arguments are taken by value and moved on; a caller that passes a copy of
        // its shared pointer can still look at the request maker or manifest afterwards.
        MainObject().OnRuntimeHealhCheckComplete(
            version, url, std::move(requestMaker), std::move(manifest), std::move(response));
    }
};
