#pragma once

// What an application object reaches of the program that makes it. The main
// object fills one from its own members; tests give their own. Every pointer
// is borrowed and outlives the applications made with it.

#include <functional>
#include <memory>
#include <string>

#include "Services/CertificationService.h"
#include "StandaloneApp/ApplicationInstaller.h"

class ApplicationsController;
class CommandLineInfo;
class CorvaneApp;
class DesktopOwnerSettingsConfig;
class IAppConfig;
class IRegistry;
class MasterConfig;
class MessageHandler;
class PendingHttpRequestsInterface;

namespace Analytics {
class AnalyticsCollector;
}

namespace QEL::Models {
class IQELCache;
}

struct CorvaneAppHost {
    using IsAppSecureFn = std::function<bool(std::shared_ptr<CorvaneApp>, std::shared_ptr<IAppConfig>)>;
    using MakeCertificationServiceFn =
        std::function<std::shared_ptr<QEL::Service::CertificationService>(std::shared_ptr<IAppConfig>)>;
    using MakeApplicationInstallerFn =
        std::function<std::unique_ptr<StandaloneApp::ApplicationInstaller>(IMasterConfig*, IRegistry*)>;

    // Creates, finds and queues applications (services among them).
    ApplicationsController* controller = nullptr;
    // The secure-by-default verdict on an application about to launch.
    IsAppSecureFn isAppSecure;
    std::shared_ptr<QEL::Models::IQELCache> cache;
    // The runtime assets URL chosen at start-up, and whether the global
    // configuration set it.
    std::wstring assetsUrl;
    bool isAssetsUrlConfigured = false;
    // The process's own command line.
    const CommandLineInfo* processCommandLine = nullptr;
    MasterConfig* masterConfig = nullptr;
    const DesktopOwnerSettingsConfig* desktopOwnerSettings = nullptr;
    IRegistry* registry = nullptr;
    Analytics::AnalyticsCollector* analyticsCollector = nullptr;
    // A new certification check of one load, made with analytics on.
    MakeCertificationServiceFn makeCertificationService = [](std::shared_ptr<IAppConfig> appConfig) {
        return std::make_shared<QEL::Service::CertificationService>(std::move(appConfig), true);
    };
    MakeApplicationInstallerFn makeApplicationInstaller = StandaloneApp::ApplicationInstaller::Create;
    // The program's session id, sent with each log upload.
    std::string sessionId;
    // Keeps log uploads alive until they end; shutdown waits for them.
    PendingHttpRequestsInterface* pendingHttpRequests = nullptr;
    // Runs upload completions on the logic thread and sends their replies.
    MessageHandler* messageHandler = nullptr;
};
