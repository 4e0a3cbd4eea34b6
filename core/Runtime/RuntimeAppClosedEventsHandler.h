#pragma once

// The "RuntimeAppClosedEventsHandler" service: decides what becomes of an
// application that closed (the app registry's Closed) or whose runtime
// process ended (the runtime process registry's Stopped). An application
// registered for relaunch comes back, after its runtime process has ended
// when that process is winding down (Stopping); any other closed
// application is cleaned up: its bus endpoint forgotten, its registry record
// removed, the applications controller told, and each service it declared
// closed once no other application depends on it. Used on the logic thread
// only; it takes no lock.

#include <functional>
#include <memory>
#include <string>

#include "App/AppRegistry.h"
#include "Runtime/RuntimeHost.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"
#include "Utils/Threading/LogicThreadChecker.h"

class ApplicationsController;
class CorvaneApp;

namespace MessageBus {
class EndpointIdRegistry;
}

namespace Runtime {
class AppRelauncher;
}

namespace QEL {

class RuntimeMonitor;

class RuntimeAppClosedEventsHandler : public QelService,
                                      public App::AppRegistryEmptyObserver,
                                      public Runtime::RuntimeProcessRegistryObserver {
public:
    // Every pointer (none owned) outlives the handler; a null one is reported
    // as an assertion. Registers the handler with both registries.
    RuntimeAppClosedEventsHandler(ApplicationsController* applications_controller, App::AppRegistry* app_registry,
        Runtime::RuntimeProcessRegistry* runtime_process_registry, MessageBus::EndpointIdRegistry* endpoint_id_registry,
        Runtime::AppRelauncher* app_relauncher, RuntimeMonitor* runtime_monitor, CloseAppSender closeAppSender);

    // Unregisters the handler from both registries.
    void Shutdown() override;
    void OnAppStateChanged(const App::ApplicationId& id, const App::ApplicationState& state) override;
    void OnProcessStateChanged(Process::ProcessState state, Process::RuntimeProcessDetails details) override;

    void CleanClosedApp(const App::ApplicationId& id);
    void RemoveDependentAppForServices(const App::ApplicationId& id, std::shared_ptr<CorvaneApp> app);

private:
    ApplicationsController* applications_controller_;
    App::AppRegistry* app_registry_;
    Runtime::RuntimeProcessRegistry* runtime_process_registry_;
    MessageBus::EndpointIdRegistry* endpoint_id_registry_;
    Runtime::AppRelauncher* app_relauncher_;
    RuntimeMonitor* runtime_monitor_;
    CloseAppSender m_closeAppSender;
    // Bound to the logic thread, which makes it; the methods that act on a
    // closed application or ended process check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

class RuntimeAppClosedEventsHandlerFactory : public ServiceFactory {
public:
    static RuntimeAppClosedEventsHandlerFactory* GetInstance();
    static RuntimeAppClosedEventsHandler* GetForContext();

private:
    friend class Singleton<RuntimeAppClosedEventsHandlerFactory>;
    RuntimeAppClosedEventsHandlerFactory();

    // The bound RuntimeHost gives the applications controller, the
    // endpoint-id registry and the close request.
    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace QEL
