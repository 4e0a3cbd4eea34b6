// What becomes of a closed application, with the real registries, the
// relauncher and its delegate over a recording applications controller, the
// bus's endpoint-id registry and a recording close sender.

#include "Runtime/RuntimeAppClosedEventsHandler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppRegistryImpl.h"
#include "AppObjectHost.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "Runtime/AppRelauncherDelegate.h"
#include "Runtime/DependentAppsRegistry.h"
#include "Runtime/QelKeepAliveRegistry.h"
#include "Runtime/RuntimeMonitorMac.h"
#include "Runtime/RuntimeProcessRegistryImpl.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"

namespace QEL {
namespace {

using TestSupport::AppObjectHost;

const util::SerializableProcessId kPid(0x77);
const Base::FixedVersion kVersion(1, 2, 3, 4);

// The tests never call the handler's event methods. They change a registry, the handler and the
// monitor react to that, and the result is read from m_host, the registries, m_closeRequests or
// the log.
class RuntimeAppClosedEventsHandlerTest : public TestSupport::SuiteReleaseServer {
protected:
    // The destructor body runs before any member is destroyed, so the handler shuts down while the
    // registries it points to still exist.
    ~RuntimeAppClosedEventsHandlerTest() override { m_handler.Shutdown(); }

    // A loaded application of a served manifest listing the services.
    std::shared_ptr<CorvaneApp> Loaded(const std::string& name, const std::vector<std::wstring>& services = {})
    {
        std::string list;
        for (const std::wstring& service : services) {
            list += std::string(list.empty() ? "" : ", ") + R"({"name": "s", "manifestUrl": ")" + WideToUTF8(service) +
                R"("})";
        }
        const std::wstring url =
            AppObjectHost::Serve(Server(), name, R"({"runtime": {"version": "1.2.3.4"}, "services": [)" + list + "]}");
        const auto app = m_host.Make(url);
        m_host.loaded[url] = app;
        m_appRegistry.AddApplication(url);
        m_appRegistry.SetProcessId(url, kPid);
        m_endpoints.Set(url, EndpointId("/tmp/" + name));
        return app;
    }

    // Registers the application for relaunch on its runtime process.
    void RegisterForRelaunch(const std::shared_ptr<CorvaneApp>& app)
    {
        m_relauncher.RegisterRelaunchOnAppClose(kPid, app->GetAppDescription());
    }

    void Close(const std::shared_ptr<CorvaneApp>& app)
    {
        // Only the state changes here; the handler hears of it through the registry. The tests
        // check the outcome as soon as this returns.
        m_appRegistry.SetApplicationState(app->GetAppConfigUrl(), App::ApplicationState::Closed);
    }

    bool IsCleaned(const std::wstring& url)
    {
        // One trace left behind makes this false, which is how the failed-relaunch test tells a
        // deferred close from a finished one.
        return !m_appRegistry.HasApplication(url) && !m_endpoints.Get(url) && m_host.loaded.count(url) == 0u;
    }

    // Members are built from top to bottom and destroyed in reverse. The monitor and the handler
    // take the addresses of members above them, so they must stay below those.
    TestSupport::TestLog m_log;
    AppObjectHost m_host;
    App::AppRegistryImpl m_appRegistry;
    Runtime::RuntimeProcessRegistryImpl m_processes;
    MessageBus::EndpointIdRegistryImpl m_endpoints;
    Runtime::AppRelauncherImpl m_relauncher{std::make_unique<Runtime::AppRelauncherDelegate>(&m_host)};
    Runtime::QelKeepAliveRegistryImpl m_keepAlives;
    RuntimeMonitorMac m_monitor{&m_relauncher, &m_processes, &m_keepAlives, {}};
    std::vector<std::wstring> m_closeRequests;
    RuntimeAppClosedEventsHandler m_handler{&m_host, &m_appRegistry, &m_processes, &m_endpoints, &m_relauncher,
        &m_monitor, [this](const std::wstring& url) {
            m_closeRequests.push_back(url);
            return true;
        }};
};

// A relaunch needs both a registration and a known runtime process. Case a lacks the first and
// case b the second, so both are cleaned. Case c has both and is relaunched at once; d has both,
// but its process is stopping, so the relaunch waits.
TEST_F(RuntimeAppClosedEventsHandlerTest, OutcomeByRelaunchRegistrationAndProcessState)
{
    enum class Outcome { Cleaned, Relaunched, Deferred };
    struct Case {
        const char* name;
        bool registered;
        std::optional<Process::ProcessState> state;
        Outcome outcome;
    };
    for (const Case& test : {Case{"a.json", false, Process::ProcessState::Started, Outcome::Cleaned},
             Case{"b.json", true, std::nullopt, Outcome::Cleaned},
             Case{"c.json", true, Process::ProcessState::Started, Outcome::Relaunched},
             Case{"d.json", true, Process::ProcessState::Stopping, Outcome::Deferred}}) {
        SCOPED_TRACE(test.name);
        m_host.events.clear();
        m_host.queued.clear();
        const auto app = Loaded(test.name);
        const std::wstring url = app->GetAppConfigUrl();
        if (test.state) {
            m_processes.NotifyProcessStarted(kPid, kVersion);
            m_processes.NotifyProcessStateChanged(kPid, *test.state);
        }
        if (test.registered) {
            RegisterForRelaunch(app);
        }
        Close(app);

        switch (test.outcome) {
        case Outcome::Cleaned:
            EXPECT_TRUE(IsCleaned(url));
            EXPECT_EQ(m_host.events, std::vector<std::wstring>{L"closed " + url});
            break;
        case Outcome::Relaunched:
            EXPECT_EQ(m_host.events, (std::vector<std::wstring>{L"created " + url, L"queued " + url}));
            ASSERT_EQ(m_host.queued.size(), 1u);
            EXPECT_EQ(m_host.queued[0]->GetLoadOrigin(), App::LoadOrigin::AppRelaunch);
            EXPECT_TRUE(m_host.queued[0]->ShouldRelaunchOnClose());
            EXPECT_EQ(m_appRegistry.GetApplicationState(url), App::ApplicationState::Closed);
            break;
        case Outcome::Deferred:
            // The close itself creates nothing. The registration must survive it, because the
            // Stopped notice below is what makes use of it.
            EXPECT_TRUE(m_host.events.empty());
            EXPECT_TRUE(m_relauncher.IsAppRegistered(kPid, app->GetAppDescription()));
            // The relaunch comes when the process has ended.
            m_processes.NotifyProcessStateChanged(kPid, Process::ProcessState::Stopped);
            EXPECT_EQ(m_host.events, (std::vector<std::wstring>{L"created " + url, L"queued " + url}));
            break;
        }
        // The next case starts the same process ID, so this one is ended first. Case b started
        // none, and case d has already ended its own in the switch.
        if (test.state && test.outcome != Outcome::Deferred) {
            m_processes.NotifyProcessStateChanged(kPid, Process::ProcessState::Stopped);
        }
    }
    // Both counts cover all four cases: only b closes with a registration but no process, and only
    // d is put off.
    EXPECT_EQ(
        m_log.Count("OnAppStateChanged for Closed state - Unable to find the Runtime process for ID 0x00000077"), 1);
    EXPECT_EQ(m_log.Count("defered until the process dies"), 1);
}

TEST_F(RuntimeAppClosedEventsHandlerTest, AFailedRelaunchCleansTheApplication)
{
    const auto app = Loaded("gone.json");
    const std::wstring url = app->GetAppConfigUrl();
    m_processes.NotifyProcessStarted(kPid, kVersion);
    // Stopping puts the relaunch off, which leaves room to remove the files between the close and
    // the end of the process.
    m_processes.NotifyProcessStateChanged(kPid, Process::ProcessState::Stopping);
    RegisterForRelaunch(app);
    Close(app);
    EXPECT_FALSE(IsCleaned(url));

    // Neither the manifest nor its cached copy is left, so the relaunch
    // cannot create the application.
    std::filesystem::remove(Server().FilesFolder() / "gone.json");
    std::filesystem::remove_all(app->GetAppInstallDirectory().value());
    m_processes.NotifyProcessStateChanged(kPid, Process::ProcessState::Stopped);
    EXPECT_TRUE(IsCleaned(url));
    EXPECT_TRUE(m_host.queued.empty());
    EXPECT_EQ(m_log.Count("OnRuntimeProcessStopped - relaunching apps failed"), 1);
    EXPECT_EQ(m_log.Count("RUNTIME_MONITOR | RefreshMonitor"), 1);
}

TEST_F(RuntimeAppClosedEventsHandlerTest, AServiceIsClosedOnlyWhenItsLastDependentCloses)
{
    const auto service = Loaded("service.json");
    const std::wstring serviceUrl = service->GetAppConfigUrl();
    // The second URL names a service that was never loaded. It costs one log line and does not
    // keep the application from being cleaned.
    const auto first = Loaded("first.json", {serviceUrl, L"https://not.loaded/service.json"});
    const auto second = Loaded("second.json", {serviceUrl});
    // The registry is one instance for the whole process, so its entries outlive the fixture
    // unless the closes below remove them. The service starts with two dependents: the first close
    // leaves one and sends nothing, the second leaves none and sends the request.
    DependentAppsRegistry::GetInstance().AddDependentApp(serviceUrl, first->GetAppConfigUrl());
    DependentAppsRegistry::GetInstance().AddDependentApp(serviceUrl, second->GetAppConfigUrl());
    m_relauncher.RegisterRelaunchOnAppClose(kPid, service->GetAppDescription());

    Close(first);
    EXPECT_TRUE(IsCleaned(first->GetAppConfigUrl()));
    EXPECT_TRUE(m_closeRequests.empty());
    EXPECT_EQ(m_log.Count("RemoveDependentAppForServices - Couldn't find info for service "
                          "'https://not.loaded/service.json'"),
        1);

    Close(second);
    EXPECT_EQ(m_closeRequests, std::vector<std::wstring>{serviceUrl});
    // The service itself was registered for relaunch on kPid. That registration must go, or the
    // service could be relaunched after the close it was asked for.
    EXPECT_FALSE(m_relauncher.IsAnyAppRegisteredForRuntime(kPid));
    EXPECT_FALSE(DependentAppsRegistry::GetInstance().HasDependentApps(serviceUrl));
    EXPECT_EQ(m_log.Count("because all apps depending on it have been closed"), 1);
}

TEST_F(RuntimeAppClosedEventsHandlerTest, CleaningWithoutEndpointOrProcessIdStillRemovesTheRecord)
{
    const auto app = Loaded("plain.json");
    const std::wstring url = app->GetAppConfigUrl();
    // Loaded has set both, so the endpoint is unset and the record is added anew, which leaves an
    // application with neither an endpoint nor a process ID.
    m_endpoints.Unset(url);
    m_appRegistry.RemoveApplication(url);
    m_appRegistry.AddApplication(url);
    // The registration is under kPid, which the new record no longer names, so it does not lead to
    // a relaunch.
    RegisterForRelaunch(app);
    Close(app);
    EXPECT_TRUE(IsCleaned(url));
    EXPECT_EQ(m_log.Count("not registered with an QEL endpoint ID"), 1);
    EXPECT_EQ(m_log.Count("': unknown process id"), 1);
}

}  // namespace
}  // namespace QEL
