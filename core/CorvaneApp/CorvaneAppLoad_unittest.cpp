// The load sequence of an application against a scripted runtime manager and
// certification, with manifests and runtime version lists served by the
// local endpoint and the real fuzzy version matcher.

#include "CorvaneApp/CorvaneApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Config/MasterConfig.h"

#include "AppObjectHost.h"
#include "ScriptedRuntimeManager.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"

namespace {

using TestSupport::AppObjectHost;
using TestSupport::ScriptedRuntimeManager;
using Outcome = ScriptedRuntimeManager::InstallOutcome;

// A certification check that certifies, or not, at once.
class ScriptedCertification : public QEL::Service::CertificationService {
public:
    // Built with analytics on, as the host's default maker does, so only the verdict differs.
    ScriptedCertification(std::shared_ptr<IAppConfig> appConfig, bool certified)
        : CertificationService(std::move(appConfig), true), m_certified(certified)
    {
    }
    // Answers from the scripted value without waiting, so the verdict does not depend on when the
    // started work runs.
    QEL::CertifiedAppInformation::CertifiedInfo WaitForCertifiedInfo() override
    {
        QEL::CertifiedAppInformation::CertifiedInfo info;
        info.isCertified = m_certified;
        return info;
    }

private:
    // Replaces the base's work with an immediate success; the verdict comes from
    // WaitForCertifiedInfo alone.
    bool DoWork() override { return true; }

    const bool m_certified;
};

// The test framework makes a new fixture, and so a new manager, for each test; the tables that
// compare calls or script outcomes also replace the manager for each row.
class CorvaneAppLoadTest : public TestSupport::SuiteReleaseServer {
protected:
    static void SetUpTestSuite()
    {
        // The base goes first because the next line writes into the folder of the server it sets
        // up.
        SuiteReleaseServer::SetUpTestSuite();
        // Gives a pattern something to choose from: "20.*" fits two of these versions and "22.*"
        // fits none. The name goes with the "/fuzzy" assets URL that Host sets.
        TestSupport::WriteFileText(Server().FilesFolder() / "fuzzy.runtimeVersions", "20.1.1.1\n20.2.0.0\n21.0.0.0\n");
    }

    // A manifest with the runtime object (JSON members) and more top-level
    // members; its URL.
    static std::wstring Serve(const std::string& runtime, const std::string& more = "")
    {
        return AppObjectHost::Serve(
            Server(), "load.json", R"({"runtime": {)" + runtime + "}" + (more.empty() ? "" : ", " + more) + "}");
    }

    // A host with the process switches, the manager and a certification that
    // answers as scripted (the absent service when none is).
    std::unique_ptr<AppObjectHost> Host(
        const std::vector<std::wstring>& processSwitches = {}, std::optional<bool> certified = true)
    {
        auto host = std::make_unique<AppObjectHost>(processSwitches);
        // Takes the manager the fixture holds at this moment, so a test that wants another one
        // replaces m_manager before calling Host.
        host->SetRuntimeManager(m_manager);
        if (certified) {
            // The verdict is captured by value, since the function is called during the load,
            // after this call has returned.
            host->host.makeCertificationService = [certified](std::shared_ptr<IAppConfig> appConfig) {
                return std::make_shared<ScriptedCertification>(std::move(appConfig), *certified);
            };
        }
        // Resolving, matching and installing all get this URL, as the manifests in these tests
        // name no assets URL of their own.
        host->host.assetsUrl = UTF8ToWide(Server().HttpUrl("/fuzzy"));
        return host;
    }

    std::shared_ptr<ScriptedRuntimeManager> m_manager = std::make_shared<ScriptedRuntimeManager>();
};

// Each row breaks one step and lets the steps before it succeed, so the status and text expected
// belong to that step. The failed standalone install is the exception in what it leaves: the
// initial status and an empty text.
TEST_F(CorvaneAppLoadTest, EachFailureIsReportedOnceWithItsStatusAndText)
{
    // Not a pattern, so it goes to the scripted manager and not to the matcher.
    const std::string exact = R"("version": "20.1.1.1")";
    const struct {
        const char* name;
        std::string runtime;
        std::string more;
        bool withManager;
        // No value leaves the host's own certification service in place, which does not certify;
        // the certification row relies on it.
        std::optional<bool> certified;
        // Fail and Unreported expect the same status and text by different paths: with Fail the
        // completion reports, with Unreported StartLoadWork records the error and StartLoad
        // reports it. Cancel shows that the status chosen by the completion is not overwritten
        // afterwards.
        Outcome install;
        bool secure;
        // The answer to the one launch a row can reach; no row has a fallback version, so nothing
        // is retried.
        bool launches;
        StatusCode status;
        std::wstring error;
    } cases[] = {
        {"standalone install failed", exact,
            R"("startup_app": {"name": "S", "standaloneAppUrl": "https://pkg.test/s.zip"})", true, true,
            Outcome::Succeed, true, true, StatusCode::UnknownAppLoadFailure, L""},
        {"certified application not certified", exact, R"("displayCertifiedInstallBanner": true, "startup_app":
            {"name": "Cert"})",
            true, std::nullopt, Outcome::Succeed, true, true, StatusCode::FailedToCertifyApp,
            L"Cert is an Corvane Certified Application. Verification of Cert failed and the application will not be "
            L"run."},
        {"version not resolved", R"("version": "nochannel")", "", true, true, Outcome::Succeed, true, true,
            StatusCode::FailedToResolveRuntimeVersion, L"Failed to resolve runtime version nochannel"},
        {"no runtime manager", exact, "", false, true, Outcome::Succeed, true, true,
            StatusCode::FailedToResolveRuntimeVersion, L"Not available: QEL::RuntimeManager"},
        {"fuzzy version not matched", R"("version": "22.*")", "", true, true, Outcome::Succeed, true, true,
            StatusCode::FailedToMatchFuzzyVersion, L"Unable to match the fuzzy version."},
        {"install failed", exact, "", true, true, Outcome::Fail, true, true, StatusCode::FailedToInstallRuntime,
            L"Failed to download runtime"},
        {"install failed, observer not told", exact, "", true, true, Outcome::Unreported, true, true,
            StatusCode::FailedToInstallRuntime, L"Failed to download runtime"},
        {"install cancelled", exact, "", true, true, Outcome::Cancel, true, true, StatusCode::UserCanceledInstall,
            L"Failed to download runtime"},
        {"secure gate refused", exact, "", true, true, Outcome::Succeed, false, true, StatusCode::AppIsNotOnWhiteList,
            L" This app does not have permission to launch on this desktop."},
        {"launch failed", exact, "", true, true, Outcome::Succeed, true, false, StatusCode::FailedToLaunchApp,
            L"Failed to launch runtime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager keeps the scripted outcome and the recorded calls of one row out of the
        // next.
        m_manager = std::make_shared<ScriptedRuntimeManager>();
        m_manager->installOutcome = c.install;
        m_manager->launches = {c.launches};
        const auto host = Host({}, c.certified);
        // Host has already handed over the manager, so it is taken away again here, before the
        // application is made.
        if (!c.withManager) {
            host->SetRuntimeManager(nullptr);
        }
        host->secure = c.secure;
        const auto app = host->Make(Serve(c.runtime, c.more));
        host->Load(app);
        // Exactly one report is the point of the test, and stopping on any other count also
        // protects the index below.
        ASSERT_EQ(host->reports.size(), 1u);
        // The callback must get the very object that was loaded, not another one for the same
        // manifest.
        EXPECT_EQ(host->reports[0].app, app);
        EXPECT_FALSE(host->reports[0].launched);
        EXPECT_EQ(app->GetStatusCode(), c.status);
        EXPECT_EQ(app->GetLastError(), c.error);
    }
}

TEST_F(CorvaneAppLoadTest, AnInstallThatFailsFallsBackToAnInstalledFallbackVersion)
{
    m_manager->installed = {L"19.0.0.0"};
    m_manager->installOutcome = Outcome::Fail;
    const auto host = Host();
    // Opened before the application is made, so the lines of both construction and load are
    // counted.
    TestSupport::TestLog log;
    const auto app = host->Make(Serve(R"("version": "20.1.1.1", "fallbackVersion": "19.0.0.0")"));
    host->Load(app);
    // A single report shows that StartLoadWork did not continue the load again after the
    // completion had.
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_TRUE(host->reports[0].launched);
    EXPECT_EQ(m_manager->calls.back(), L"launch 19.0.0.0");
    EXPECT_EQ(app->GetRuntimeVersion().ToString(), L"19.0.0.0");
    EXPECT_EQ(app->GetAppDescription().runtimeVersion.ToString(), L"19.0.0.0");
    EXPECT_EQ(log.Count("Runtime fallback version: 19.0.0.0 is registered as a fallback."), 1);
    EXPECT_EQ(
        log.Count("Installation of runtime 20.1.1.1 failed. A valid fallback of 19.0.0.0 will be used instead."), 1);
    // Written on the fallback path too, because the load goes on past the failed install.
    EXPECT_EQ(log.Count("GENERAL | App load has successfully started for: "), 1);
}

// Here the install is not the problem: the first launch fails, and only a registered fallback
// gives a second attempt. With a fallback that is not installed or not a version, the first
// failure is final.
TEST_F(CorvaneAppLoadTest, AFailedLaunchIsRetriedOnceWithTheFallbackVersion)
{
    const struct {
        const char* name;
        std::string runtime;
        std::deque<bool> launches;
        bool launched;
        std::vector<std::wstring> launchedVersions;
        const char* fallbackLine;
    } cases[] = {
        {"second launch succeeds", R"("version": "20.1.1.1", "fallbackVersion": "19.0.0.0")", {false, true}, true,
            {L"launch 20.1.1.1", L"launch 19.0.0.0"}, "is registered as a fallback."},
        {"second launch fails", R"("version": "20.1.1.1", "fallbackVersion": "19.0.0.0")", {false, false}, false,
            {L"launch 20.1.1.1", L"launch 19.0.0.0"}, "is registered as a fallback."},
        {"fallback not installed", R"("version": "20.1.1.1", "fallbackVersion": "20")", {false}, false,
            {L"launch 20.1.1.1"}, "is not installed, unable to use it as a fallback."},
        {"fallback not a version", R"("version": "20.1.1.1", "fallbackVersion": "x")", {false}, false,
            {L"launch 20.1.1.1"}, "is invalid, it must be a fixed runtime version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_manager = std::make_shared<ScriptedRuntimeManager>();
        m_manager->installed = {L"20.1.1.1", L"19.0.0.0"};
        m_manager->launches = c.launches;
        const auto host = Host();
        TestSupport::TestLog log;
        const auto app = host->Make(Serve(c.runtime));
        host->Load(app);
        ASSERT_EQ(host->reports.size(), 1u);
        EXPECT_EQ(host->reports[0].launched, c.launched);
        // A successful retry leaves the initial status: the failed first launch records none, and
        // FailedToLaunchApp is set only once the last attempt has failed.
        EXPECT_EQ(app->GetStatusCode(), c.launched ? StatusCode::UnknownAppLoadFailure : StatusCode::FailedToLaunchApp);
        std::vector<std::wstring> launchCalls;
        for (const std::wstring& call : m_manager->calls) {
            // The manager also records other calls, such as resolving; searching backwards from
            // position 0 matches only entries that begin with "launch".
            if (call.rfind(L"launch", 0) == 0) {
                launchCalls.push_back(call);
            }
        }
        // Comparing the whole list also proves that a failed fallback launch is not followed by a
        // third.
        EXPECT_EQ(launchCalls, c.launchedVersions);
        EXPECT_EQ(log.Count(c.fallbackLine), 1);
    }
}

// The gate is scripted to refuse, so a launch can succeed only if the gate is not consulted.
TEST_F(CorvaneAppLoadTest, DoNotLaunchSkipsTheSecureGate)
{
    const auto host = Host({L"--do-not-launch"});
    host->secure = false;
    const auto app = host->Make(Serve(R"("version": "20.1.1.1")"));
    host->Load(app);
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_TRUE(host->reports[0].launched);
    // The switch leaves the rest of the sequence alone: the version is resolved, then installed
    // because it is not present, then launched.
    EXPECT_EQ(m_manager->calls,
        (std::vector<std::wstring>{
            L"resolve 20.1.1.1 at " + host->host.assetsUrl, L"install 20.1.1.1", L"launch 20.1.1.1"}));
}

TEST_F(CorvaneAppLoadTest, TheRuntimeVersionOverridesApplyByLoadOrigin)
{
    // One manager serves all rows, because none of them looks at its recorded calls.
    m_manager->channels = {{L"stable", L"21.0.0.0"}};
    // The entry only has to make the list non-empty, which is what the version choice tests for.
    const std::string fallbackManifests = R"("fallbackManifests": [{"manifest": "https://f.test/app.json"}])";
    const struct {
        const char* name;
        std::vector<std::wstring> processSwitches;
        // Set together with the switch in the first row to show that the command line wins, and in
        // the launch-app row with fallback manifests to show that both overrides are ignored.
        std::wstring configured;
        // No value leaves the load without an origin, and the overrides then apply as usual.
        std::optional<App::LoadOrigin> origin;
        std::string more;
        std::wstring resolved;
        // Null means that no override line may appear at all, because the manifest's own version
        // is taken without one.
        const char* line;
    } cases[] = {
        {"command line", {L"--runtime-version=20.1.1.1"}, L"22.0.0.0", std::nullopt, "", L"20.1.1.1",
            "Using runtime version: 20.1.1.1 set by the command line"},
        {"configuration", {}, L"22.0.0.0", App::LoadOrigin::TrayIconClick, "", L"22.0.0.0",
            "Using runtime version: 22.0.0.0 set by the master config"},
        {"health check", {L"--runtime-version=20.1.1.1"}, L"", App::LoadOrigin::RuntimeHealthCheckFromCommandLine, "",
            L"21.0.0.0", nullptr},
        {"fallback assessment", {L"--runtime-version=20.1.1.1"}, L"",
            App::LoadOrigin::FallbackResolverManifestAssesment, "", L"21.0.0.0", nullptr},
        {"launch-app call with fallback manifests", {L"--runtime-version=20.1.1.1"}, L"22.0.0.0",
            App::LoadOrigin::LaunchAppApiCall, fallbackManifests, L"21.0.0.0", nullptr},
        {"launch-app call without", {L"--runtime-version=20.1.1.1"}, L"", App::LoadOrigin::LaunchAppApiCall, "",
            L"20.1.1.1", "set by the command line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = Host(c.processSwitches);
        host->masterConfig.SetRuntimeVersion(c.configured);
        TestSupport::TestLog log;
        const auto app = host->Make(Serve(R"("version": "stable")", c.more));
        // Must come before the load, which reads the origin when it chooses the version.
        if (c.origin) {
            app->SetLoadOrigin(*c.origin);
        }
        host->Load(app);
        ASSERT_EQ(host->reports.size(), 1u);
        EXPECT_TRUE(host->reports[0].launched);
        EXPECT_EQ(app->GetRuntimeVersion().ToString(), c.resolved);
        // Counts the common start of both override lines, so a second override line would show as
        // well as a missing one.
        EXPECT_EQ(log.Count("Using runtime version: "), c.line ? 1 : 0);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1);
        }
    }
}

TEST_F(CorvaneAppLoadTest, AFuzzyVersionIsMatchedAgainstTheListedVersions)
{
    const struct {
        const char* name;
        const char* version;
        bool launched;
        std::wstring resolved;
    } cases[] = {
        {"wildcard", "20.*", true, L"20.2.0.0"},
        {"no match", "22.*", false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The complete call list is compared below, so calls left from an earlier row would break
        // it.
        m_manager = std::make_shared<ScriptedRuntimeManager>();
        const auto host = Host();
        const auto app = host->Make(Serve(std::string(R"("version": ")") + c.version + "\""));
        host->Load(app);
        ASSERT_EQ(host->reports.size(), 1u);
        EXPECT_EQ(host->reports[0].launched, c.launched);
        // After a failed match the version is still unset, and its text is empty.
        EXPECT_EQ(app->GetRuntimeVersion().ToString(), c.resolved);
        // There is no "resolve" entry even on success, because a pattern goes to the matcher
        // instead of the manager's ResolveVersion.
        const std::vector<std::wstring> expected = c.launched
            ? std::vector<std::wstring>{L"install 20.2.0.0", L"launch 20.2.0.0"}
            : std::vector<std::wstring>{};
        EXPECT_EQ(m_manager->calls, expected);
    }
}

// The verdict stops the load only when the banner is asked for. An uncertified application with no
// request, or with the app-directory settings alone, still launches.
TEST_F(CorvaneAppLoadTest, CertificationDecidesOnlyForTheBanner)
{
    const struct {
        const char* name;
        std::string more;
        std::optional<bool> certified;
        bool launched;
        // Zero only where neither the banner nor the app-directory settings are asked for, since
        // the check then returns before it logs.
        int wishLines;
    } cases[] = {
        {"nothing asked", R"("startup_app": {"name": "N"})", false, true, 0},
        {"banner, certified", R"("optIntoCorvaneCertification": true)", true, true, 1},
        {"app-directory settings only", R"("enableAppDirectorySettings": true)", false, true, 1},
        {"banner, not certified", R"("displayCertifiedInstallBanner": true)", false, false, 1},
        {"banner, absent certification service", R"("displayCertifiedInstallBanner": true)", std::nullopt, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto host = Host({}, c.certified);
        TestSupport::TestLog log;
        const auto app = host->Make(Serve(R"("version": "20.1.1.1")", c.more));
        host->Load(app);
        ASSERT_EQ(host->reports.size(), 1u);
        EXPECT_EQ(host->reports[0].launched, c.launched);
        EXPECT_EQ(log.Count("App wishes to display the certified install banner."), c.wishLines);
        // A load that passes writes both lines or neither; a refused one writes only the wish.
        EXPECT_EQ(log.Count("App successfully certified."), c.launched ? c.wishLines : 0);
    }
}

// What the standalone installer answers and what it was asked.
struct InstallerScript {
    util::ValueOrError<Base::FilePath> install = Base::FilePath::FromString("/apps/Installed.app");
    // Three answers are possible: an error, no path when the application is up to date (the
    // default here), or the path the updated application has now.
    util::ValueOrError<std::optional<Base::FilePath>> update = std::optional<Base::FilePath>();
    std::vector<std::string> calls;
};

class ScriptedInstaller : public StandaloneApp::ApplicationInstaller {
public:
    // Keeps a reference, so the script must outlive the installer; the load destroys its
    // installer, while the script stays with the test for checking.
    explicit ScriptedInstaller(InstallerScript& script) : m_script(script) { }

    util::ValueOrError<Base::FilePath> InstallApplicationFromPackage(
        const GURL& packageUrl, const std::string& name, bool showUi) const override
    {
        // Recording works in a const method because m_script is a reference to an object outside
        // the installer.
        m_script.calls.push_back("install " + packageUrl.spec() + " " + name + (showUi ? " ui" : " no-ui"));
        return m_script.install;
    }
    // No row scripts this call; it answers with an error and records nothing.
    util::ValueOrError<std::optional<Base::FilePath>> MaybeInstallApplication(const Base::FilePath&) const override
    {
        return util::MakeError("not scripted");
    }
    // The unnamed URL is left out of the record, so the expected calls say nothing about it.
    util::ValueOrError<std::optional<Base::FilePath>> MaybeUpdateApplication(
        const Base::FilePath& path, const GURL&, const GURL& packageUrl, bool showUi) const override
    {
        m_script.calls.push_back("update " + path.value() + " " + packageUrl.spec() + (showUi ? " ui" : " no-ui"));
        return m_script.update;
    }

private:
    InstallerScript& m_script;
};

// Covers what the standalone step asks of the installer, the path it leaves and whether the load
// goes on. The package URL and an existing application path select between installing, updating
// and doing nothing.
TEST_F(CorvaneAppLoadTest, TheStandaloneApplicationIsInstalledOrUpdatedFirst)
{
    const std::string package = R"("startup_app": {"name": "S", "standaloneAppUrl": "https://pkg.test/s.zip"})";
    // Tells the application that it already has a standalone copy, which turns an install into an
    // update.
    const std::wstring installed = L"--application-path=/apps/S.app";
    // An update answer without a path, meaning that nothing newer was installed.
    const std::optional<Base::FilePath> current;
    const struct {
        const char* name;
        std::string startupApp;
        std::vector<std::wstring> appSwitches;
        // Only a filler in rows whose expected calls contain no install; the same holds for the
        // update answer.
        util::ValueOrError<Base::FilePath> install;
        util::ValueOrError<std::optional<Base::FilePath>> update;
        // Empty means the installer must not be asked, as with a missing name, a missing package
        // URL or one that is not valid.
        std::vector<std::string> calls;
        // False only for the failed first install: with no standalone copy to fall back on, the
        // load stops. A failed update goes on with the copy at the old path.
        bool launched;
        // The path after the load: the new one after an install or a move, the old one after a
        // failed update, none for an ordinary application.
        std::optional<std::string> path;
        // Pieces of log lines, broken off where the manifest's served URL would stand.
        std::vector<std::string> lines;
    } cases[] = {
        {"ordinary application", R"("startup_app": {"name": "S"})", {}, Base::FilePath(), current, {}, true,
            std::nullopt, {"APP | Application http://"}},
        {"installed application without a package", R"("startup_app": {"name": "S"})", {installed}, Base::FilePath(),
            std::nullopt, {}, true, "/apps/S.app",
            {"APP | Standalone app /apps/S.app does not define standalone app url"}},
        {"package URL not valid", R"("startup_app": {"name": "S", "standaloneAppUrl": "no url"})", {installed},
            Base::FilePath(), current, {}, true, "/apps/S.app", {" defines invalid standalone app url: no url"}},
        {"first install", package, {}, Base::FilePath::FromString("/apps/New.app"), current,
            {"install https://pkg.test/s.zip S ui"}, true, "/apps/New.app", {}},
        {"first install fails", package, {L"--no-ui"}, util::MakeError("no space"), current,
            {"install https://pkg.test/s.zip S no-ui"}, false, std::nullopt,
            {"Failed to install standalone app given by manifest 'http://", "': no space"}},
        {"no name", R"("startup_app": {"standaloneAppUrl": "https://pkg.test/s.zip"})", {}, Base::FilePath(),
            std::nullopt, {}, true, std::nullopt, {"Failed to get name of application given by manifest 'http://"}},
        {"up to date", package, {installed, L"--no-ui"}, Base::FilePath(), current,
            {"update /apps/S.app https://pkg.test/s.zip no-ui"}, true, "/apps/S.app",
            {"Application /apps/S.app is up-to-date"}},
        {"update moves the application", package, {installed}, Base::FilePath(),
            std::optional(Base::FilePath::FromString("/apps/Moved.app")),
            {"update /apps/S.app https://pkg.test/s.zip ui"}, true, "/apps/Moved.app",
            {"Successfully updated application /apps/S.app",
                "Application /apps/S.app has changed its path to /apps/Moved.app during autoupdate"}},
        {"update fails", package, {installed}, Base::FilePath(), util::MakeError("offline"),
            {"update /apps/S.app https://pkg.test/s.zip ui"}, true, "/apps/S.app",
            {"Failed to update application /apps/S.app: offline"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with its own answers and an empty call record, and is declared before
        // the host so that it outlives the function that refers to it.
        InstallerScript script{c.install, c.update, {}};
        const auto host = Host();
        host->host.makeApplicationInstaller = [&script](IMasterConfig*, IRegistry*) {
            return std::make_unique<ScriptedInstaller>(script);
        };
        TestSupport::TestLog log;
        // The switches go to the application's own command line; the process command line that
        // Host fills stays empty here.
        const auto app = host->Make(Serve(R"("version": "20.1.1.1")", c.startupApp), c.appSwitches);
        host->Load(app);
        EXPECT_EQ(script.calls, c.calls);
        ASSERT_EQ(host->reports.size(), 1u);
        EXPECT_EQ(host->reports[0].launched, c.launched);
        // Holds for the failed first install as well, whose reason appears only in the log.
        EXPECT_EQ(app->GetStatusCode(), StatusCode::UnknownAppLoadFailure);
        EXPECT_EQ(app->GetLastError(), L"");
        const auto path = app->GetApplicationPath();
        // Turned into an optional text, so a missing path and a wrong path are caught by the same
        // comparison.
        EXPECT_EQ(path ? std::optional(path->value()) : std::nullopt, c.path);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(log.Count(line), 1) << line;
        }
    }
}

}  // namespace
