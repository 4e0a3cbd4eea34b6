/*
 * Reacts to two reports, an application being Closed and a runtime process being Stopped, and
 * leads each to a relaunch or a cleanup. A closed application whose process is still Stopping is
 * left untouched by OnAppStateChanged, and OnProcessStateChanged picks it up when the process has
 * stopped. CleanClosedApp is the common end of the paths that don't relaunch, and it also serves
 * the relauncher as a callback. It finishes in RemoveDependentAppForServices, which asks for the
 * closing of services that have lost their last dependent. The handler keeps no record of its own
 * about pending relaunches; that state lives in the relauncher and the registries.
 */
#include "Runtime/RuntimeAppClosedEventsHandler.h"

#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "MessageBus/EndpointIdRegistry.h"
#include "Runtime/AppRelauncher.h"
#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/DependentAppsRegistry.h"
#include "Runtime/RuntimeMonitor.h"
#include "Service/DependencyManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace QEL {

namespace {

constexpr const char* kCategory = "RUNTIME_MONITOR";

}  // namespace

RuntimeAppClosedEventsHandler::RuntimeAppClosedEventsHandler(ApplicationsController* applications_controller,
    App::AppRegistry* app_registry, Runtime::RuntimeProcessRegistry* runtime_process_registry,
    MessageBus::EndpointIdRegistry* endpoint_id_registry, Runtime::AppRelauncher* app_relauncher,
    RuntimeMonitor* runtime_monitor, CloseAppSender closeAppSender)
    : applications_controller_(applications_controller),
      app_registry_(app_registry),
      runtime_process_registry_(runtime_process_registry),
      endpoint_id_registry_(endpoint_id_registry),
      app_relauncher_(app_relauncher),
      runtime_monitor_(runtime_monitor),
      m_closeAppSender(std::move(closeAppSender))
{
    QEL_ASSERT_MSG(applications_controller_, "applications_controller_");
    QEL_ASSERT_MSG(app_registry_, "app_registry_");
    QEL_ASSERT_MSG(runtime_process_registry_, "runtime_process_registry_");
    QEL_ASSERT_MSG(endpoint_id_registry_, "endpoint_id_registry_");
    QEL_ASSERT_MSG(app_relauncher_, "app_relauncher_");
    QEL_ASSERT_MSG(runtime_monitor_, "runtime_monitor_");
    QEL_ASSERT_MSG(m_closeAppSender, "closeAppSender");
    if (app_registry_) {
        app_registry_->AddObserver(this);
    }
    if (runtime_process_registry_) {
        runtime_process_registry_->AddObserver(this);
    }
}

// The constructor gave both registries a raw pointer to this handler, and the class declares no
// destructor that takes it back, so this has to run before the handler is destroyed.
void RuntimeAppClosedEventsHandler::Shutdown()
{
    if (app_registry_) {
        app_registry_->RemoveObserver(this);
    }
    if (runtime_process_registry_) {
        runtime_process_registry_->RemoveObserver(this);
    }
}

void RuntimeAppClosedEventsHandler::OnAppStateChanged(const App::ApplicationId& id, const App::ApplicationState& state)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (state != App::ApplicationState::Closed) {
        return;
    }
    const std::wstring prefix = GetAppLogPrefix(id);
    QEL_LOG(INFO, kCategory) << prefix << "OnAppStateChanged for Closed state - app: '" << id << "'";
    const std::shared_ptr<CorvaneApp> app = applications_controller_->GetApp(id);
    // The relauncher is asked by application description, which comes from this object; without it
    // no relaunch can be looked up, and cleanup is what remains.
    if (!app) {
        QEL_LOG(ERROR, kCategory) << prefix << "OnAppStateChanged for Closed state - Can't find info for app: '" << id
                                  << "', so can't relaunch it";
        CleanClosedApp(id);
        return;
    }
    // Asked for while the application's record still exists: CleanClosedApp removes that record.
    const std::optional<util::SerializableProcessId> pid = app_registry_->GetProcessId(id);
    if (!pid) {
        QEL_LOG(ERROR, kCategory) << prefix << "OnAppStateChanged for Closed state - app '" << id
                                  << "': unknown process id";
        CleanClosedApp(id);
        return;
    }
    const App::AppDescription description = app->GetAppDescription();
    // Registration is looked up by process id and description together, so the same application in
    // another runtime process is a separate question.
    if (!app_relauncher_->IsAppRegistered(*pid, description)) {
        QEL_LOG(INFO, kCategory) << prefix << "OnAppStateChanged for Closed state - app '" << id
                                 << "' is not registered for relaunch";
        CleanClosedApp(id);
        return;
    }
    const std::optional<Process::ProcessState> processState = runtime_process_registry_->GetCurrentStateForPid(*pid);
    if (!processState) {
        QEL_LOG(ERROR, kCategory) << prefix
                                  << "OnAppStateChanged for Closed state - Unable to find the Runtime process for ID "
                                  << pid->ToHexString() << " for app '" << id << "'";
        CleanClosedApp(id);
        return;
    }
    // Returning without cleanup is deliberate: the application stays in the registry. For example,
    // if process 500 is Stopping when its application closes, nothing happens here, and the later
    // Stopped report for 500 relaunches what is registered for it.
    if (*processState == Process::ProcessState::Stopping) {
        QEL_LOG(INFO, kCategory) << prefix << "OnAppStateChanged for Closed state - Relaunching of app '" << id
                                 << "' running in Runtime process ID " << pid->ToHexString()
                                 << " defered until the process dies";
        return;
    }
    // The process is known and not Stopping, so the relaunch is tried at once; a refusal turns the
    // case into an ordinary close.
    if (!app_relauncher_->TryRelaunchApp(*pid, description)) {
        CleanClosedApp(id);
    }
}

void RuntimeAppClosedEventsHandler::OnProcessStateChanged(
    Process::ProcessState state, Process::RuntimeProcessDetails details)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (state != Process::ProcessState::Stopped) {
        return;
    }
    QEL_LOG(INFO, kCategory) << "OnProcessStateChanged - process stopped: " << Process::ToString(details);
    // Applications of this process that weren't registered for relaunch are not cleaned here;
    // their own Closed report does that.
    if (!app_relauncher_->IsAnyAppRegisteredForRuntime(details.pid)) {
        return;
    }
    // The callback gives the relauncher the same cleanup for a single application that an ordinary
    // close gets. It captures this handler by raw pointer, so it must not be called after the
    // handler is gone.
    if (!app_relauncher_->TryRelaunchAllApps(details.pid, [this](App::ApplicationId id) { CleanClosedApp(id); })) {
        QEL_LOG(ERROR, kCategory) << "OnRuntimeProcessStopped - relaunching apps failed";
        // Reached only when the relauncher reports failure; after a successful relaunch the
        // monitor is not refreshed from here.
        runtime_monitor_->RefreshMonitor();
    }
}

void RuntimeAppClosedEventsHandler::CleanClosedApp(const App::ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const std::wstring prefix = GetAppLogPrefix(id);
    QEL_LOG(INFO, kCategory) << prefix << "CleanClosedApp for app '" << id << "'";
    // An empty id names no application, so it stops here before the registries or the controller
    // are touched.
    if (id.empty()) {
        return;
    }
    // A missing endpoint is only a warning, since an application can close without having one
    // registered; the rest of the cleanup still runs.
    if (endpoint_id_registry_ && endpoint_id_registry_->Get(id)) {
        endpoint_id_registry_->Unset(id);
    } else {
        QEL_LOG(WARNING, kCategory) << prefix << "CleanClosedApp - The app '" << id
                                    << "' not registered with an QEL endpoint ID";
    }
    // The state is set while the record still exists, so this has to precede the removal. Should
    // the change be reported back to this handler, OnAppStateChanged ignores it, because it acts
    // on Closed alone.
    app_registry_->SetApplicationState(id, App::ApplicationState::Unloaded);
    app_registry_->RemoveApplication(id);
    // Fetched before the controller is told of the close. The shared pointer keeps the application
    // alive through that call, and its service list is still needed afterwards.
    std::shared_ptr<CorvaneApp> app = applications_controller_->GetApp(id);
    applications_controller_->OnAppClosed(id);
    RemoveDependentAppForServices(id, std::move(app));
}

void RuntimeAppClosedEventsHandler::RemoveDependentAppForServices(
    const App::ApplicationId& id, std::shared_ptr<CorvaneApp> app)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const std::wstring prefix = GetAppLogPrefix(id);
    QEL_LOG(INFO, kCategory) << prefix << "RemoveDependentAppForServices for app '" << id << "'";
    // Null arrives here when the controller doesn't know the application, which is also one of the
    // cases in which OnAppStateChanged chooses cleanup.
    if (!app) {
        QEL_LOG(ERROR, kCategory) << prefix << "RemoveDependentAppForServices - Couldn't find app info for '" << id
                                  << "', cannot update app dependencies";
        return;
    }
    DependentAppsRegistry& dependents = DependentAppsRegistry::GetInstance();
    for (const IAppConfig::ServiceInfo& service : app->GetServices()) {
        // The manifest URL serves as the service's application id in the controller and as its key
        // in the dependents registry.
        const std::wstring& url = service.manifestUrl;
        const std::shared_ptr<CorvaneApp> serviceApp = applications_controller_->GetApp(url);
        if (!serviceApp) {
            QEL_LOG(WARNING, kCategory) << prefix << "RemoveDependentAppForServices - Couldn't find info for service '"
                                        << url << "'";
            continue;
        }
        // Removed before the question below, so the closing application doesn't count as a
        // dependent. If A and B both use a service, closing A leaves B and the service stays;
        // closing B leaves none and the service is closed.
        dependents.RemoveDependentApp(url, app->GetAppConfigUrl());
        if (dependents.HasDependentApps(url)) {
            continue;
        }
        QEL_LOG(INFO, kCategory) << prefix << "RemoveDependentAppForServices - Closing service '" << url
                                 << "' because all apps depending on it have been closed";
        // Has to come before the close request: a service still registered for relaunch would be
        // started again by OnAppStateChanged once it reports Closed.
        app_relauncher_->UnregisterRelaunchOnAppClose(serviceApp->GetAppDescription());
        // An empty sender is treated like a failed request. Either way the loop goes on, so one
        // service can't keep the others from being closed.
        if (!m_closeAppSender || !m_closeAppSender(url)) {
            QEL_LOG(WARNING, kCategory)
                << prefix << "RemoveDependentAppForServices - Failed to send close app request for service '" << url
                << "'";
        }
    }
}

RuntimeAppClosedEventsHandlerFactory* RuntimeAppClosedEventsHandlerFactory::GetInstance()
{
    return Singleton<RuntimeAppClosedEventsHandlerFactory>::Get();
}

RuntimeAppClosedEventsHandler* RuntimeAppClosedEventsHandlerFactory::GetForContext()
{
    // The cast holds because BuildServiceInstanceFor creates exactly this type.
    return static_cast<RuntimeAppClosedEventsHandler*>(GetInstance()->GetServiceForContext(true));
}

RuntimeAppClosedEventsHandlerFactory::RuntimeAppClosedEventsHandlerFactory()
    : ServiceFactory("RuntimeAppClosedEventsHandler", DependencyManager::GetInstance())
{
    // These four are the services that BuildServiceInstanceFor fetches through their factories; a
    // further one fetched there belongs in this list too.
    DependsOn(App::AppRegistryFactory::GetInstance());
    DependsOn(Runtime::AppRelauncherFactory::GetInstance());
    DependsOn(Runtime::RuntimeProcessRegistryFactory::GetInstance());
    DependsOn(RuntimeMonitorFactory::GetInstance());
}

std::unique_ptr<QelService> RuntimeAppClosedEventsHandlerFactory::BuildServiceInstanceFor() const
{
    const RuntimeHost host = RuntimeHost::Bound();
    // The host supplies a function for the registry, and calling an empty std::function would
    // throw, so an unset one becomes null and is reported by the assertion.
    MessageBus::EndpointIdRegistry* endpointIdRegistry = host.endpointIdRegistry ? host.endpointIdRegistry() : nullptr;
    QEL_ASSERT_MSG(endpointIdRegistry, "endpoint_id_registry");
    return std::make_unique<RuntimeAppClosedEventsHandler>(host.applications, App::AppRegistryFactory::GetForContext(),
        Runtime::RuntimeProcessRegistryFactory::GetForContext(), endpointIdRegistry,
        Runtime::AppRelauncherFactory::GetForContext(), RuntimeMonitorFactory::GetForContext(), host.closeApp);
}

}  // namespace QEL
