// The services an application's manifest lists, created through a recording
// applications controller from manifests served by the local endpoint.

#include "CorvaneApp/CorvaneApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"

namespace {

using TestSupport::AppObjectHost;

// The local server supplies real manifests over HTTP, while the host plays the applications
// controller and records what is created and queued.
class CorvaneAppServicesTest : public TestSupport::SuiteReleaseServer {
protected:
    static std::string Url(const std::string& name) { return Server().HttpUrl("/files/" + name); }

    // A manifest at /files/<name> listing the services (JSON objects,
    // comma-separated); its URL.
    static std::wstring Serve(const std::string& name, const std::string& services = "")
    {
        return AppObjectHost::Serve(
            Server(), name, R"({"runtime": {"version": "20.1.1.1"}, "services": [)" + services + "]}");
    }

    static std::string Service(const std::string& name, const std::string& url, bool mandatory)
    {
        // Values are pasted into the JSON without escaping, so names and URLs must not contain
        // quotes or backslashes.
        return R"({"name": ")" + name + R"(", "manifestUrl": ")" + url + R"(", "mandatory": )" +
            (mandatory ? "true" : "false") + "}";
    }

    // The application as the controller creates it, services started.
    ApplicationsController::CreateAppResult Create(const std::wstring& url)
    {
        // Goes through the controller, so nested services run the full path, unlike tests that
        // call StartServices() on an object directly.
        return m_host.CreateApp(
            QEL::AppConfigUrl(url), *m_host.host.processCommandLine, App::Type::Application, L"", L"", ShowErrors::Yes);
    }

    AppObjectHost m_host;
};

TEST_F(CorvaneAppServicesTest, ServicesAreQueuedBeforeTheApplicationIsHandedBack)
{
    const std::wstring b = Serve("b.json");
    const std::wstring c = Serve("c.json");
    const std::wstring a = Serve("a.json",
        Service("B", Url("b.json") + "?$$k=v", true) + ", " + Service("X", "not a url", false) + ", " +
            Service("C", "cvn://" + Url("c.json").substr(7), false) + R"(, {"name": "E", "relaunchOnClose": true})");
    TestSupport::TestLog log;
    const auto result = Create(a);
    ASSERT_EQ(result.status, StatusCode::Success);
    // Both services are created before either is queued, and both are queued before the creation
    // of the application itself is recorded.
    EXPECT_EQ(m_host.events,
        (std::vector<std::wstring>{L"created " + b, L"created " + c, L"queued " + b, L"queued " + c, L"created " + a}));
    for (const auto& service : m_host.queued) {
        EXPECT_TRUE(service->IsService());
        EXPECT_EQ(service->GetLoadOrigin(), App::LoadOrigin::ServiceLaunch);
    }
    const auto& services = result.app->GetServices();
    ASSERT_EQ(services.size(), 4u);
    // B and C were rewritten in normalized form. X keeps its original text, because the URL is
    // written back only after it has proved valid.
    EXPECT_EQ(services[0].manifestUrl, b);
    EXPECT_EQ(services[1].manifestUrl, L"not a url");
    EXPECT_EQ(services[2].manifestUrl, c);
    // The line is logged at the top of each round, so the skipped entries X and E count as well.
    EXPECT_EQ(log.Count("VERBOSE | Installing service "), 4);
    EXPECT_EQ(
        log.Count("Failed to parse and normalize app config uri for non-mandatory service: X; ignoring failure"), 1);
    EXPECT_EQ(log.Count("Ignoring empty app config URL of non-mandatory service"), 1);
}

TEST_F(CorvaneAppServicesTest, OutcomesOfTheServicesList)
{
    // The manifest b.json exists on the server for the whole table; missing.json is not served,
    // which makes creating that service fail.
    Serve("b.json");
    const std::string missing = Url("missing.json");
    // Each row gives the services, the two switches that can bypass them, and the expected result,
    // status and log lines.
    const struct {
        const char* name;
        std::string services;
        bool servicesEnabled;
        bool standalone;
        bool result;
        // UnknownAppLoadFailure is what a new object reports until a code is set, so it also
        // stands beside a true result.
        StatusCode status;
        // Shows how far the loop got: 0 means it was not entered, 2 that the second service was
        // reached.
        int installing;  // "Installing service " lines
        std::vector<std::string> lines;
    } cases[] = {
        {"no services", "", true, false, true, StatusCode::UnknownAppLoadFailure, 0, {}},
        {"services off, only optional ones", Service("B", Url("b.json"), false), false, false, true,
            StatusCode::UnknownAppLoadFailure, 0, {"Services are disabled, not loading services for this app."}},
        {"services off, a mandatory one",
            Service("B", Url("b.json"), false) + ", " + Service("M", Url("b.json"), true) + ", " +
                Service("N", Url("b.json"), true),
            false, false, false, StatusCode::ServicesAreDisabled, 0,
            {"Services are disabled but service: M; is mandatory"}},
        {"standalone application", Service("M", Url("b.json"), true), false, true, true,
            StatusCode::UnknownAppLoadFailure, 0,
            {"CORVANE_APP | Services are not supported for standalone application '/apps/S.app'"}},
        {"mandatory service without URL", R"({"name": "M", "mandatory": true})", true, false, false,
            StatusCode::UnknownAppLoadFailure, 1, {"Empty app config URL of mandatory service"}},
        {"mandatory service URL not a URL", Service("M", "not a url", true), true, false, false,
            StatusCode::BadAppConfigURI, 1, {"Failed to parse and normalize app config uri for mandatory service: M"}},
        {"mandatory service fails after one was made",
            Service("B", Url("b.json"), false) + ", " + Service("M", missing, true), true, false, false,
            StatusCode::FailedToReadAppConfig, 2, {"Error when adding to load queue for service M: 303"}},
        {"optional service fails", Service("O", missing, false), true, false, true, StatusCode::UnknownAppLoadFailure,
            1, {"Error when adding to load queue for service O: 303", "Ignoring failure of non-mandatory service"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row keeps queued services and settings from leaking into the next
        // one.
        AppObjectHost host;
        host.desktopOwnerSettings.servicesEnabled = c.servicesEnabled;
        TestSupport::TestLog log;
        // The command-line switch gives the object an application path, which is what makes it
        // standalone for StartServices().
        const auto app = host.Make(Serve("a.json", c.services),
            c.standalone ? std::vector<std::wstring>{L"--application-path=/apps/S.app"} : std::vector<std::wstring>{});
        EXPECT_EQ(app->StartServices(), c.result);
        EXPECT_EQ(app->GetStatusCode(), c.status);
        // Holds for the successful rows too, as none of them creates a service. In the row where M
        // fails after B was made, it shows that B was held back.
        EXPECT_TRUE(host.queued.empty());
        EXPECT_EQ(log.Count("Installing service "), c.installing);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(log.Count(line), 1) << line;
        }
    }
}

TEST_F(CorvaneAppServicesTest, ARunningServiceIsNotMadeAgainAndTheSettingsUrlWins)
{
    const std::wstring b = Serve("b.json");
    const std::wstring c = Serve("c.json");
    // B and D share one address, B with a query. The address for C is not served, so this
    // mandatory service can succeed only through the settings URL below.
    const std::wstring a = Serve("a.json",
        Service("B", Url("b.json") + "?$$k=v", false) + ", " + Service("C", Url("nowhere.json"), true) + ", " +
            R"({"name": "D", "manifestUrl": ")" + Url("b.json") + R"(", "relaunchOnClose": true})");
    m_host.desktopOwnerSettings.serviceManifestUrls = {{L"C", c}};
    const auto runningB = m_host.Make(b, {}, App::Type::Service);
    // Makes the controller report this object as already running under b.
    m_host.loaded[b] = runningB;
    TestSupport::TestLog log;
    const auto app = m_host.Make(a);
    ASSERT_TRUE(app->StartServices());
    // Only C is new: B and D both resolve to the running service.
    ASSERT_EQ(m_host.queued.size(), 1u);
    EXPECT_EQ(m_host.queued[0]->GetAppConfigUrl(), c);
    EXPECT_FALSE(m_host.queued[0]->ShouldRelaunchOnClose());
    // The normalized URL is written back before the check for a running service, so B is rewritten
    // even though it is not created.
    EXPECT_EQ(app->GetServices()[0].manifestUrl, b);
    EXPECT_EQ(app->GetServices()[1].manifestUrl, c);
    // Two matches, one for B and one for D.
    EXPECT_EQ(log.Count("Service with config URL " + WideToUTF8(b) +
                  " is already running, so there's no need to start it again"),
        2);

    // The same URL now belongs to an object that is not a service, so it no longer stands in for
    // one.
    m_host.loaded[b] = m_host.Make(b);
    m_host.queued.clear();
    ASSERT_TRUE(m_host.Make(a)->StartServices());
    // B, C and D are all created, in manifest order. B and D share a URL and still give two
    // objects, since services made in this round are not yet among the loaded ones.
    ASSERT_EQ(m_host.queued.size(), 3u);
    EXPECT_EQ(m_host.queued[0]->GetAppConfigUrl(), b);
    // Index 2 is D, the entry that asks for relaunchOnClose.
    EXPECT_TRUE(m_host.queued[2]->ShouldRelaunchOnClose());
}

// A chain of services that comes back to an application being created ends
// there: an optional repeat is skipped, a mandatory one fails its creator.
TEST_F(CorvaneAppServicesTest, ServiceCyclesEndAtTheRepeat)
{
    // Both addresses are fixed before anything is served, so the two manifests can name each
    // other.
    const std::string aUrl = Url("cycle-a.json");
    const std::string bUrl = Url("cycle-b.json");
    // In the A-B-A rows the repeat is found while B starts its services. If A is mandatory there,
    // B fails with BadAppConfigURI, logged as 104. Whether A then fails as well depends on B being
    // mandatory for A: the fourth row fails, the fifth succeeds.
    const struct {
        const char* name;
        std::string aServices;
        std::string bServices;
        StatusCode status;
        std::vector<std::string> lines;
    } cases[] = {
        {"A names itself, optional", Service("A", aUrl, false), "", StatusCode::Success,
            {"Service cycle for non-mandatory service: A; ignoring it"}},
        {"A names itself, mandatory", Service("A", aUrl, true), "", StatusCode::BadAppConfigURI,
            {"Service cycle for mandatory service: A"}},
        {"A-B-A, optional back", Service("B", bUrl, true), Service("A", aUrl, false), StatusCode::Success,
            {"Service cycle for non-mandatory service: A; ignoring it"}},
        {"A-B-A, mandatory both ways", Service("B", bUrl, true), Service("A", aUrl, true), StatusCode::BadAppConfigURI,
            {"Service cycle for mandatory service: A", "Error when adding to load queue for service B: 104"}},
        {"A-B-A, B optional for A", Service("B", bUrl, false), Service("A", aUrl, true), StatusCode::Success,
            {"Service cycle for mandatory service: A", "Ignoring failure of non-mandatory service"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Served again for each row under the same name, so that A's creation meets the B of this
        // row.
        Serve("cycle-b.json", c.bServices);
        const std::wstring a = Serve("cycle-a.json", c.aServices);
        m_host.events.clear();
        TestSupport::TestLog log;
        EXPECT_EQ(Create(a).status, c.status);
        for (const std::string& line : c.lines) {
            // Exactly one match shows that the chain ended at the first repeat and did not go
            // round again.
            EXPECT_EQ(log.Count(line), 1) << line;
        }
    }
}

}  // namespace
