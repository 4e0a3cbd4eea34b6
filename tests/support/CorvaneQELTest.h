#pragma once

// The tests' way to the main object's private members: the main object names
// this class its friend. Each accessor reaches one member of the process's
// main object (MainObjectEnvironment). Header-only.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneQEL.h"
#include "Utils/Assert/QelAsserts.h"

class CorvaneQELTest {
public:
    static CorvaneQEL& MainObject()
    {
        CorvaneQEL* mainObject = CorvaneQEL::GetInstance();
        QEL_ASSERT_MSG(mainObject != nullptr, "The test executable has no main object (MainObjectEnvironment)");
        return *mainObject;
    }

    static const std::shared_ptr<QEL::Models::QELCache>& Cache() { return MainObject().m_cache; }
    static MasterConfig& Config() { return MainObject().m_masterConfig; }
    static IRegistry* Registry() { return MainObject().m_registry.get(); }
    static std::string& SessionId() { return MainObject().m_sessionId; }

    static StatusCode InitConfig() { return MainObject().InitConfig(); }

    static std::wstring GetAnalyticsUrl() { return MainObject().GetAnalyticsUrl(); }

    // Error reports, analytics and the self-update step.
    static const std::vector<std::shared_ptr<HTTPRequestService>>& PendingHttpRequests()
    {
        return MainObject().m_pendingHttpRequests;
    }
    static void ChooseAssetsUrl() { MainObject().ChooseAssetsUrl(); }
    static const std::wstring& AssetsUrl() { return MainObject().m_assetsUrl; }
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
    static std::atomic<bool>& RuntimeManagerMade() { return MainObject().m_runtimeManagerMade; }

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
        return CorvaneQEL::MoveToTemporaryFile(path);
    }

    // The runtime processes: the "LOADING" collection the quit decision
    // reads, and the code the process would end with.
    static App::AppCollection& AppsBeingLoaded() { return MainObject().m_appsBeingLoaded; }
    static int ExitCode() { return MainObject().GetExitCode(); }
};
