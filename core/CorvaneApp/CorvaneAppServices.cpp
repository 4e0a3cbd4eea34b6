/*
 * Creates the services an application's manifest lists and hands them to the controller's load
 * queue. StartServices() works in two phases: it first resolves, checks and creates the services
 * one by one, then queues the new ones together once no mandatory service has failed. A service
 * may list services of its own, so the function can be entered again on the same thread through
 * CreateApp(). The thread-local chain of manifest URLs carries across those nested calls and stops
 * a cycle.
 */
#include "CorvaneApp/CorvaneApp.h"

#include <algorithm>
#include <vector>

#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"
#include "Interfaces/ApplicationsController.h"
#include "Utils/Log/QelLog.h"

namespace {

// The manifest URLs whose services are being started on this thread, outermost
// first: the applications being created further up the chain.
thread_local std::vector<std::wstring> t_creationChain;

// Keeps a URL on the chain for the lifetime of a scope, so early returns take it off again too.
// Copying is disabled because a copy would pop an entry it had not pushed.
class CreationChainEntry {
public:
    explicit CreationChainEntry(const std::wstring& url) { t_creationChain.push_back(url); }
    ~CreationChainEntry() { t_creationChain.pop_back(); }

    CreationChainEntry(const CreationChainEntry&) = delete;
    CreationChainEntry& operator=(const CreationChainEntry&) = delete;

    static bool Contains(const std::wstring& url)
    {
        return std::find(t_creationChain.begin(), t_creationChain.end(), url) != t_creationChain.end();
    }
};

}  // namespace

// Returns false when a mandatory service cannot be provided; trouble with an optional one is
// logged and skipped.
bool CorvaneApp::StartServices()
{
    // Comes before the check for disabled services, so a standalone application succeeds even if
    // it lists a mandatory service.
    if (m_applicationPath) {
        QEL_LOG(INFO, "CORVANE_APP") << "Services are not supported for standalone application '" << *m_applicationPath
                                     << "'";
        return true;
    }
    // A reference on purpose: the URLs changed in the loop below stay in the config.
    std::vector<IAppConfig::ServiceInfo>& services = GetServices();
    if (!m_host.desktopOwnerSettings->AreServicesEnabled()) {
        // With services switched off, one mandatory entry is enough to fail. The first one in
        // manifest order is named in the log.
        const auto mandatory = std::find_if(
            services.begin(), services.end(), [](const IAppConfig::ServiceInfo& service) { return service.mandatory; });
        if (mandatory != services.end()) {
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Services are disabled but service: " << mandatory->name
                                      << "; is mandatory";
            m_statusCode = StatusCode::ServicesAreDisabled;
            return false;
        }
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Services are disabled, not loading services for this app.";
        return true;
    }

    // Added before the loop, so a service that names this very application is caught as well.
    const CreationChainEntry chainEntry(GetAppConfigUrl());
    // Held back until the loop is through. If the second service is mandatory and fails, the first
    // has been created but is not queued.
    std::vector<std::shared_ptr<CorvaneApp>> created;
    for (IAppConfig::ServiceInfo& service : services) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Installing service " << service.name;
        const std::wstring configured = m_host.desktopOwnerSettings->GetServiceManifestUrl(service.name);
        // A URL from the desktop owner's settings replaces the manifest's; an empty one means the
        // manifest's stays.
        if (!configured.empty()) {
            service.manifestUrl = configured;
        }
        if (service.manifestUrl.empty()) {
            if (!service.mandatory) {
                QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Ignoring empty app config URL of non-mandatory service";
                continue;
            }
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Empty app config URL of mandatory service";
            return false;
        }
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Service has appConfigUrl: " << service.manifestUrl
                                 << "; specified in the "
                                 << "DesktopOwnerSettings or app's app config; not resolving it from the app "
                                    "directory.";
        const QEL::AppConfigUrl url(service.manifestUrl);
        if (!url.IsValid()) {
            if (!service.mandatory) {
                QEL_LOG(ERROR, "VERBOSE")
                    << LogPrefix()
                    << "Failed to parse and normalize app config uri for non-mandatory service: " << service.name
                    << "; ignoring failure";
                continue;
            }
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix()
                                      << "Failed to parse and normalize app config uri for mandatory service: "
                                      << service.name;
            m_statusCode = StatusCode::BadAppConfigURI;
            return false;
        }
        // The normalized form is needed for the chain and controller lookups below, which compare
        // whole URLs. A service given as "b.json?$$k=v" is looked up as "b.json".
        service.manifestUrl = url.GetUrl();
        // Without this check, A listing B and B listing A would create each other without end.
        // While B's services start the chain is [A, B], so A is found there.
        if (CreationChainEntry::Contains(service.manifestUrl)) {
            if (!service.mandatory) {
                QEL_LOG(ERROR, "VERBOSE")
                    << LogPrefix() << "Service cycle for non-mandatory service: " << service.name << "; ignoring it";
                continue;
            }
            QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Service cycle for mandatory service: " << service.name;
            m_statusCode = StatusCode::BadAppConfigURI;
            return false;
        }
        const std::shared_ptr<CorvaneApp> running = m_host.controller->GetApp(service.manifestUrl);
        // An application running under the same URL but not as a service does not count, and a
        // service is created beside it.
        if (running && running->IsService()) {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Service with config URL " << service.manifestUrl
                                     << " is already running, so there's no need to start it again";
            continue;
        }
        const ApplicationsController::CreateAppResult result =
            m_host.controller->CreateApp(url, *m_host.processCommandLine, App::Type::Service, L"", L"",
                service.mandatory ? ShowErrors::Yes : ShowErrors::No);
        // Success without an object is treated as a failure too.
        if (result.status == StatusCode::Success && result.app) {
            result.app->SetRelaunchOnClose(service.relaunchOnClose);
            created.push_back(result.app);
            continue;
        }
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Error when adding to load queue for service " << service.name
                                  << ": " << static_cast<int>(result.status);
        if (!service.mandatory) {
            QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Ignoring failure of non-mandatory service";
            continue;
        }
        // Passes the service's status on as this application's own, so the cause travels up a
        // chain of nested services.
        m_statusCode = result.status;
        return false;
    }
    // Reached when no mandatory service failed; the queue gets the new services in manifest order.
    for (const std::shared_ptr<CorvaneApp>& app : created) {
        m_host.controller->AddAppToLoadQueue(app, App::LoadOrigin::ServiceLaunch);
    }
    return true;
}
