// The main object's application flow: creation, the load queue, links,
// removal, the start-up's choice of work and app-directory names, with real
// application objects over manifests the local endpoint serves and a
// scripted runtime manager.

#include "CorvaneQEL.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppRegistry.h"
#include "AssertRecorder.h"
#include "BundleInfoPlist.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneQELTest.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "MainObjectEnvironment.h"
#include "RunLoopUntil.h"
#include "ScopedAppLogIds.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedDialogPresenter.h"
#include "ScopedProcessCommandLine.h"
#include "ScopedProgramBundle.h"
#include "ScriptedDialogPresenter.h"
#include "ScriptedRuntimeManager.h"
#include "Services/AnalyticsSigningKey.h"
#include "Services/RemoveAppManager.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "platform/RunLoop/RunLoop.h"

namespace {

using App::LoadOrigin;
using TestSupport::ScriptedRuntimeManager;

// Has to match the text logged by the main object, since the tests recognise a quit by counting
// this line.
constexpr char kNothingLeft[] = "There are no apps running or in progress app installs. Terminating the QEL.";

// Each test starts and ends the application flow of the one shared main object and scripts the
// runtime manager's installs and launches; the configuration is set up once for the whole suite.
class MainObjectApplicationsTest : public TestSupport::SuiteReleaseServer {
protected:
    static void SetUpTestSuite()
    {
        SuiteReleaseServer::SetUpTestSuite();
        ASSERT_EQ(CorvaneQELTest::InitConfig(), StatusCode::Success);
    }

    void SetUp() override
    {
        CorvaneQELTest::StartApplicationFlow();
        // The accessor gives a reference to the member itself. MakeAppHost reads it for each
        // application, so it has to be set before a test creates one.
        CorvaneQELTest::AssetsUrl() = UTF8ToWide(Server().HttpUrl("/assets"));
    }

    void TearDown() override
    {
        // The main object outlives the test, so what tests change in its primary URL and its no-UI
        // setting is put back here for the next one.
        CorvaneQELTest::PrimaryAppConfigUrl() = QEL::AppConfigUrl();
        CorvaneQELTest::RegistryConfigMember().m_noUi = false;
        CorvaneQELTest::EndApplicationFlow();
    }

    // A manifest served as /files/<name> with the startup_app members given
    // (JSON members after the name); its URL.
    static std::wstring Serve(const std::string& name, const std::string& startupApp = "")
    {
        // The extra members are pasted in as raw JSON after a comma. Serve("online",
        // "\"apiDiagnostics\": true") yields a startup_app of {"name": "online", "apiDiagnostics":
        // true}, while an empty string leaves out the comma too.
        const std::string json = R"({"runtime": {"version": "20.1.1.1"}, "startup_app": {"name": ")" + name + "\"" +
            (startupApp.empty() ? "" : ", " + startupApp) + "}}";
        TestSupport::WriteFileText(Server().FilesFolder() / (name + ".json"), json);
        return UTF8ToWide(Server().HttpUrl("/files/" + name + ".json"));
    }

    // Creates without queueing, so a test decides when the load begins. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value; after a failure
    // the caller may get null.
    static std::shared_ptr<CorvaneApp> Create(const std::wstring& url, ShowErrors showErrors = ShowErrors::No)
    {
        const auto result = CorvaneQELTest::MainObject().CreateApp(QEL::AppConfigUrl(url), *CommandLineInfo::Get(),
            App::Type::Application, std::wstring(), std::wstring(), showErrors);
        EXPECT_EQ(result.status, StatusCode::Success) << WideToUTF8(url);
        return result.app;
    }

    static App::AppRegistry* Registry() { return App::AppRegistryFactory::GetForContext(); }

    // Runs the logic thread until the removal handed to the manager has
    // ended; with nothing else to do the program then quits with its code.
    static void ExpectRemovalEndsTheProcess(const TestSupport::TestLog& log)
    {
        // Either closing line will do, because the helper does not lay down whether the removal
        // succeeds; the exit code is compared with whichever was logged.
        const auto ended = [&] {
            return log.Count("REMOVEAPP | Failed to uninstall application: ") +
                log.Count("REMOVEAPP | Successfully removed application") >
                0;
        };
        ASSERT_TRUE(TestSupport::RunLoopUntil(ended));
        // The manager may still count the removal as in progress when the line above is logged,
        // and the exit check needs it to be over.
        ASSERT_TRUE(TestSupport::RunLoopUntil(
            [] { return !QEL::RemoveAppManagerFactory::GetForContext()->IsRemovalInProgress(); }));
        // Runs what is still posted to the logic thread, such as a MaybeExit that came from
        // another thread, before the quit is looked for.
        Platform::RunLoop::Current()->RunUntilIdle();
        EXPECT_EQ(log.Count(kNothingLeft), 1);
        EXPECT_EQ(CorvaneQELTest::ExitCode(),
            log.Count("REMOVEAPP | Failed to uninstall application: ") > 0
                ? static_cast<int>(StatusCode::FailedToRemoveApp)
                : 0);
    }
    static std::filesystem::path CacheFile()
    {
        return TestSupport::MainObjectEnvironment::Folder() / "data/Corvane/qel/cache.dat";
    }

    // Declared before m_scopedManager, which is initialised from it; members are initialised in
    // the order of their declaration.
    std::shared_ptr<ScriptedRuntimeManager> m_manager = std::make_shared<ScriptedRuntimeManager>();
    TestSupport::ScopedRuntimeManager m_scopedManager{m_manager};
    TestSupport::ScopedAppLogIds m_logIds{{}};
};

TEST_F(MainObjectApplicationsTest, QueuedApplicationsLoadOneAtATimeInOrder)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const std::wstring first = Serve("first");
    const std::shared_ptr<CorvaneApp> apps[] = {
        Create(first), Create(Serve("second")), Create(Serve("third")), Create(Serve("assessment"))};

    // Each launch records the application and what was loading meanwhile.
    std::vector<std::string> launches;
    // Runs inside the load of the launched application, so what it queues arrives while that
    // application is still in the loading list.
    m_manager->onLaunch = [&](const std::shared_ptr<CorvaneApp>& app) {
        // Cuts the server's address from the URL, so an entry reads "first.json 1 0": the name,
        // how many are loading and how many are pending.
        launches.push_back(WideToUTF8(app->GetAppConfigUrl()).substr(Server().HttpUrl("/files/").size()) + " " +
            std::to_string(CorvaneQELTest::LoadingApps().Size()) + " " +
            std::to_string(CorvaneQELTest::PendingApps().Size()));
        // Queues two ordinary applications, which must wait, and one assessment, which must not.
        if (app == apps[0]) {
            mainObject.AddAppToLoadQueue(apps[1], LoadOrigin::DelegatedLaunch);
            mainObject.AddAppToLoadQueue(apps[2], LoadOrigin::LaunchAppApiCall);
            mainObject.AddAppToLoadQueue(apps[3], LoadOrigin::FallbackResolverManifestAssesment);
        }
    };
    TestSupport::TestLog log;
    mainObject.AddAppToLoadQueue(apps[0], LoadOrigin::ConfigSwitchOnCommandLine);

    // The first is launched alone, 1 0. Its launch queues the second and third, which wait, then
    // the assessment, which starts beside the first: 2 loading, 2 pending. Once the first ends,
    // the second runs with the third pending, 1 1, and the third runs last, 1 0.
    EXPECT_EQ(launches,
        (std::vector<std::string>{"first.json 1 0", "assessment.json 2 2", "second.json 1 1", "third.json 1 0"}));
    EXPECT_EQ(
        log.Count("GENERAL | Added app to load queue: " + WideToUTF8(first) + ", origin: ConfigSwitchOnCommandLine"),
        1);
    EXPECT_EQ(log.Count(", origin: FallbackResolverManifestAssesment"), 1);
    // The assessment counts as loaded like the other three, so both this and the map size are
    // four.
    EXPECT_EQ(log.Count("GENERAL | Successfully loaded the app: "), 4);
    EXPECT_EQ(CorvaneQELTest::LoadedApps().size(), 4u);
    EXPECT_EQ(Registry()->GetApplicationState(first), App::ApplicationState::Loaded);
    // Nothing is left after the third: the program quits with 0, the last
    // application still in "LOADING".
    EXPECT_EQ(log.Count(kNothingLeft), 1);
    EXPECT_EQ(CorvaneQELTest::ExitCode(), 0);
    EXPECT_TRUE(CorvaneQELTest::LoadingApps().Has(apps[2]));
    EXPECT_EQ(mainObject.GetApp(first), apps[0]);
    EXPECT_EQ(mainObject.GetApp(L"https://127.0.0.1/not-loaded.json"), nullptr);

    // Closed by its user: out of the map, into the closed list.
    mainObject.OnAppClosed(first);
    // The second close finds no entry; the closed list below must still hold the application once.
    mainObject.OnAppClosed(first);
    EXPECT_EQ(mainObject.GetApp(first), nullptr);
    EXPECT_EQ(CorvaneQELTest::ClosedApps(), std::vector<std::shared_ptr<CorvaneApp>>{apps[0]});
    EXPECT_FALSE(apps[0]->GetLoadOrigin());
}

TEST_F(MainObjectApplicationsTest, RunningAndUninstallingApplications)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    // Keeps the removal warning from needing a user.
    CorvaneQELTest::RegistryConfigMember().m_noUi = true;
    const std::wstring url = Serve("uninstalling");
    const auto app = Create(url);
    // The entry and its state are set by hand, so no real uninstallation has to be running.
    Registry()->AddApplication(url);
    Registry()->SetApplicationState(url, App::ApplicationState::Uninstalling);
    TestSupport::TestLog log;
    mainObject.AddAppToLoadQueue(app, LoadOrigin::DelegatedLaunch);
    EXPECT_TRUE(CorvaneQELTest::PendingApps().Empty());
    // No call to the runtime manager means the refusal came before any load began.
    EXPECT_TRUE(m_manager->calls.empty());
    EXPECT_EQ(log.Count("REMOVE_APP | The app with config url: " + WideToUTF8(url) +
                  " is currently uninstalling. Please try again after uninstallation complete."),
        1);

    // A running application is loaded again: the registry hears of it and
    // keeps its state.
    Registry()->SetApplicationState(url, App::ApplicationState::Started);
    mainObject.AddAppToLoadQueue(app, LoadOrigin::DelegatedLaunch);
    EXPECT_EQ(log.Count("APP_REGISTRY | Loaded again '" + WideToUTF8(url) + "'"), 1);
    // StartAppLoad sets Loading only for a new entry, so Started lasts until the end of the load
    // sets Loaded.
    EXPECT_EQ(Registry()->GetApplicationState(url), App::ApplicationState::Loaded);
    EXPECT_EQ(log.Count("GENERAL | Successfully loaded the app: " + WideToUTF8(url)), 1);
}

TEST_F(MainObjectApplicationsTest, FailedLoadsAreReportedAndTheLastQuitsWithItsStatus)
{
    // No --no-ui here, so a box can appear and its absence after a cancel means something.
    TestSupport::ScopedCommandLineInfo commandLine({L"qel"});
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();

    // One way an installation can fail: the scripted outcome, the status expected as the exit
    // code, and whether the user sees a box.
    struct Case {
        ScriptedRuntimeManager::InstallOutcome outcome;
        StatusCode status;
        bool box;
    };
    for (const Case& c : {Case{ScriptedRuntimeManager::InstallOutcome::Fail, StatusCode::FailedToInstallRuntime, true},
             Case{ScriptedRuntimeManager::InstallOutcome::Cancel, StatusCode::UserCanceledInstall, false}}) {
        // A new presenter for each round, so the count of boxes starts at zero.
        auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
        TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
        // The status in the name gives each round its own URL, so no registry or cache entry of
        // the first can affect the second.
        const std::wstring url = Serve("failing" + std::to_string(static_cast<int>(c.status)));
        const auto app = Create(url);
        m_manager->installOutcome = c.outcome;
        TestSupport::TestLog log;
        // Reporting an error also writes to stdout; the capture keeps that out of the test's
        // output.
        testing::internal::CaptureStdout();
        mainObject.AddAppToLoadQueue(app, LoadOrigin::ConfigSwitchOnCommandLine);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(CorvaneQELTest::ExitCode(), static_cast<int>(c.status));
        EXPECT_EQ(log.Count(kNothingLeft), 1);
        // The list collects failures beyond this round, so only its last entry is compared.
        EXPECT_EQ(CorvaneQELTest::FailedApps().back(), app);
        // The quit leaves the application in "LOADING"; the process would end here.
        CorvaneQELTest::LoadingApps().Remove(app);
        // A failed load takes its registry entry out, which lets the same URL be tried again.
        EXPECT_FALSE(Registry()->HasApplication(url));
        const auto boxes = presenter->MessageBoxes();
        EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box && !boxes.empty()) {
            // Searching backwards from position 0 can match only at the start, so this compares
            // the beginning of the text and leaves the reason after it open.
            EXPECT_EQ(boxes[0].second.rfind("Error: Unable to load app: " + WideToUTF8(url) + ". Error: ", 0), 0u)
                << boxes[0].second;
        }
    }
}

// A service is created and loaded while its application is still being
// created: the end of its load, with nothing else running, does not end the
// program; the application is queued after it and loads, and its failure
// ends the program with its status.
TEST_F(MainObjectApplicationsTest, AServiceLoadedWhileItsApplicationIsCreatedLeavesTheEndToTheApplication)
{
    TestSupport::ScopedCommandLineInfo commandLine({L"qel"});
    auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
    const std::wstring service = Serve("service");
    // Written by hand, because Serve() has room neither for another runtime version nor for a list
    // of services.
    TestSupport::WriteFileText(Server().FilesFolder() / "withservice.json",
        R"({"runtime": {"version": "21.1.1.1"}, "startup_app": {"name": "withservice"}, )"
        R"("services": [{"name": "helper", "manifestUrl": ")" +
            WideToUTF8(service) + R"("}]})");
    const std::wstring url = UTF8ToWide(Server().HttpUrl("/files/withservice.json"));
    m_manager->installed.insert(L"20.1.1.1");
    m_manager->installOutcome = ScriptedRuntimeManager::InstallOutcome::Fail;
    TestSupport::TestLog log;
    testing::internal::CaptureStdout();
    // The creation itself succeeds, hence Success; the failure comes later, during the load, and
    // shows only in the exit code.
    EXPECT_EQ(CorvaneQELTest::CreateAndQueueApp(
                  QEL::AppConfigUrl(url), *CommandLineInfo::Get(), LoadOrigin::ConfigSwitchOnCommandLine),
        StatusCode::Success);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(log.Count("GENERAL | Successfully loaded the app: " + WideToUTF8(service)), 1);
    ASSERT_FALSE(CorvaneQELTest::FailedApps().empty());
    EXPECT_EQ(CorvaneQELTest::FailedApps().back()->GetAppConfigUrl(), url);
    // A single quit: the end of the service's load found its application still counted as being
    // created and so let the process go on.
    EXPECT_EQ(log.Count(kNothingLeft), 1);
    EXPECT_EQ(CorvaneQELTest::ExitCode(), static_cast<int>(StatusCode::FailedToInstallRuntime));
    // The quit leaves the application in "LOADING"; the process would end here.
    CorvaneQELTest::LoadingApps().Remove(CorvaneQELTest::FailedApps().back());
}

TEST_F(MainObjectApplicationsTest, OnAppLoadCarriesItsFieldsAndRanOfflineOnlyFromTheUrl)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    // A real manager that sends to the local server, so the events can be read back from what the
    // server received.
    CorvaneQELTest::AnalyticsManagerMember() = std::make_shared<AnalyticsManager>(
        UTF8ToWide(Server().HttpUrl("/desktop-analytics/")), GetAnalyticsSigningKey(), "session", mainObject);
    CorvaneQELTest::AnalyticsManagerMember()->StartThread();

    const std::wstring online = Serve("online", R"("apiDiagnostics": true)");
    const std::wstring offline = Serve("offline");
    // The first creation reads the manifest from the server and leaves a cached copy. With the
    // file then deleted, the second creation has to use that copy, which gives an application
    // whose manifest did not come from its URL.
    Create(offline);
    std::filesystem::remove(Server().FilesFolder() / "offline.json");
    const auto fromCache = Create(offline);
    ASSERT_TRUE(fromCache);
    EXPECT_FALSE(fromCache->WasManifestLoadedFromUrl());
    const std::shared_ptr<QEL::Models::QELCache>& cache = CorvaneQELTest::Cache();
    // Two different counts, so that a mix-up between the URLs would show in the event.
    cache->SetRanOffline(online, 2);
    cache->SetRanOffline(offline, 3);

    const auto fromUrl = Create(online);
    mainObject.AddAppToLoadQueue(fromUrl, LoadOrigin::ConfigSwitchOnCommandLine);
    // The first load found nothing else to do and quit, leaving its application in the loading
    // list. As an ordinary load it would make the next application wait, so it is taken out by
    // hand.
    CorvaneQELTest::LoadingApps().Remove(fromUrl);
    mainObject.AddAppToLoadQueue(fromCache, LoadOrigin::ConfigSwitchOnCommandLine);
    // Stopped before the events are read, so none is still on its way when they are counted.
    CorvaneQELTest::AnalyticsManagerMember()->StopThread();
    CorvaneQELTest::AnalyticsManagerMember().reset();

    std::vector<Base::QelValue::Dict> events = TestSupport::IngestedEvents(Server(), L"onAppLoad");
    // In the order of the loads: the online application first, then the one from the cache.
    ASSERT_EQ(events.size(), 2u);
    const Base::QelValue::Dict* data = events[0].FindDict(L"payload");
    ASSERT_TRUE(data);
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : *data) {
        keys.push_back(key);
    }
    // Compares the complete set of keys, so a field added to or dropped from the event has to be
    // changed here too.
    EXPECT_EQ(keys,
        (std::vector<std::wstring>{L"apiDiagnostics", L"enableOfflineAccess", L"manifestUrl", L"permissions",
            L"ranOffline", L"runtimeInstallDir", L"runtimeVersion", L"userArgs"}));
    EXPECT_EQ(*data->FindString(L"manifestUrl"), online);
    // The runtime version that Serve() writes into its manifests.
    EXPECT_EQ(*data->FindString(L"runtimeVersion"), L"20.1.1.1");
    EXPECT_EQ(data->FindBool(L"apiDiagnostics"), true);
    EXPECT_EQ(data->FindInt(L"ranOffline"), 2);
    // The reported count is used up, while the 3 of the other URL stays stored for a load that
    // reads its manifest from the server.
    EXPECT_EQ(cache->GetRanOffline(online), 0);
    EXPECT_FALSE(events[1].FindDict(L"payload")->contains(L"ranOffline"));
    EXPECT_EQ(cache->GetRanOffline(offline), 3);
}

TEST_F(MainObjectApplicationsTest, CreateAppChecksAndErrors)
{
    TestSupport::ScopedCommandLineInfo commandLine({L"qel"});
    auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
    TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const auto create = [&](const std::wstring& url, const CommandLineInfo& appCommandLine, ShowErrors showErrors) {
        return mainObject.CreateApp(
            QEL::AppConfigUrl(url), appCommandLine, App::Type::Application, L"", L"", showErrors);
    };

    // Declared before the bundle so that it is destroyed after it; the bundle's files have to
    // exist as long as the bundle is in use.
    TestSupport::TempFolder folder;
    TestSupport::SetInfoPlistText(folder.Path() / "CorvaneQEL.app", "CFBundleVersion", "5.0.0.0");
    TestSupport::ScopedProgramBundle bundle(folder.Path() / "CorvaneQEL.app");

    // The registry overrides are read again at each call.
    TestSupport::TestLog log;
    const std::wstring newer = Serve("newer", R"("minimumQELVersion": "999.0.0.0")");
    EXPECT_EQ(create(newer, *CommandLineInfo::Get(), ShowErrors::No).status, StatusCode::MinimumQelVersionNotSatisfied);
    // One CreateApp call logs four of these lines from its two UpdateKeys() calls. A second call
    // brings the total to eight, which shows that nothing is kept from the first.
    EXPECT_EQ(log.Count("Updating QEL config registry settings for "), 4);
    // With ShowErrors::No the refusal is told by the status alone.
    EXPECT_TRUE(presenter->MessageBoxes().empty());
    EXPECT_EQ(
        create(newer, *CommandLineInfo::Get(), ShowErrors::Yes).status, StatusCode::MinimumQelVersionNotSatisfied);
    EXPECT_EQ(log.Count("Updating QEL config registry settings for "), 8);
    ASSERT_EQ(presenter->MessageBoxes().size(), 1u);
    EXPECT_NE(presenter->MessageBoxes()[0].second.find(
                  "Error: App declared minimum QEL version of 999.0.0.0, but current QEL version is 5.0.0.0"),
        std::string::npos);
    EXPECT_EQ(log.Count("GENERAL | QEL Failed on initialization."), 1);

    // An unreachable manifest without a cached copy: 303, a box unless the
    // command line has --no-ui.
    const std::wstring unreachable = UTF8ToWide(Server().HttpUrl("/files/missing.json"));
    for (const bool noUi : {false, true}) {
        const CommandLineInfo appCommandLine(
            Base::CommandLine::FromTokens(
                noUi ? Base::CommandLine::Tokens{L"qel", L"--no-ui"} : Base::CommandLine::Tokens{L"qel"}),
            L"");
        TestSupport::TestLog failures;
        // The presenter already holds boxes from earlier steps, so only the increase is checked.
        const size_t shown = presenter->MessageBoxes().size();
        testing::internal::CaptureStdout();
        const auto result = create(unreachable, appCommandLine, ShowErrors::Yes);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.status, StatusCode::FailedToReadAppConfig);
        EXPECT_FALSE(result.app);
        EXPECT_EQ(failures.Count("VERBOSE | Failed to read app config."), 1);
        EXPECT_EQ(presenter->MessageBoxes().size(), shown + (noUi ? 0u : 1u));
        // With --no-ui neither a box nor stdout carries the error; the reason is left to the log.
        EXPECT_EQ(output.empty(), noUi);
        if (!noUi) {
            EXPECT_EQ(presenter->MessageBoxes().back().second.rfind("Error: Unable to open app\n\n", 0), 0u);
        }
    }

    // A success records the application's hash in the saved cache.
    const std::wstring plain = Serve("plain");
    ASSERT_TRUE(create(plain, *CommandLineInfo::Get(), ShowErrors::Yes).app);
    // Looks into the file and not the cache object, so it also shows that CreateApp saved the
    // cache.
    EXPECT_NE(TestSupport::ReadFileText(CacheFile()).find("appHashes"), std::string::npos);
}

TEST_F(MainObjectApplicationsTest, LinksAreQueuedAsDelegatedLaunches)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const std::wstring url = Serve("linked");
    const std::string link = "cvn" + WideToUTF8(url).substr(4);
    TestSupport::TestLog log;
    mainObject.HandleCvnLinkLaunch(GURL(link));
    // The application is created but its queueing is only posted, so the runtime manager has heard
    // nothing until the loop runs.
    EXPECT_TRUE(m_manager->calls.empty());
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return mainObject.GetApp(url) != nullptr; }));
    EXPECT_EQ(log.Count("GENERAL | Added app to load queue: " + WideToUTF8(url) + ", origin: DelegatedLaunch"), 1);

    // A failed creation is logged inside the call itself, so this part needs no run of the loop.
    mainObject.HandleCvnLinkLaunch(GURL("cvn" + Server().HttpUrl("/files/missing.json").substr(4)));
    EXPECT_EQ(log.Count("CVN_LINK | Creation of application for url '"), 1);
    EXPECT_EQ(log.Count("' failed with error: FailedToReadAppConfig"), 1);
}

TEST_F(MainObjectApplicationsTest, QueuingFromAnotherThreadIsPostedToTheLogicThread)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const auto app = Create(Serve("posted"));
    // The join waits only for the posting. The queueing belongs to this thread, which has not run
    // its loop yet, so the pending list is still empty afterwards.
    std::thread([&] { mainObject.AddAppToLoadQueue(app, LoadOrigin::DelegatedLaunch); }).join();
    EXPECT_TRUE(CorvaneQELTest::PendingApps().Empty());
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return mainObject.GetApp(app->GetAppConfigUrl()) != nullptr; }));

    // A new log, because the load above ended in a quit of its own whose line must not be counted
    // here.
    TestSupport::TestLog log;
    // That quit left the application in the loading list, but the exit check does not count this
    // list, so MaybeExit still finds nothing to do.
    std::thread([&] { mainObject.MaybeExit(StatusCode::FailedToReadAppConfig); }).join();
    EXPECT_EQ(log.Count(kNothingLeft), 0);
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return log.Count(kNothingLeft) == 1; }));
    EXPECT_EQ(CorvaneQELTest::ExitCode(), static_cast<int>(StatusCode::FailedToReadAppConfig));
}

TEST_F(MainObjectApplicationsTest, RemovalRefusalsAndItsEnd)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    CorvaneQELTest::RegistryConfigMember().m_noUi = true;
    const std::wstring url = L"https://127.0.0.1/removed.json";
    // The registry entry alone makes the URL count as running; no application object is needed.
    Registry()->AddApplication(url);
    TestSupport::TestLog log;
    EXPECT_EQ(mainObject.RemoveApp(QEL::AppConfigUrl(url), *CommandLineInfo::Get()), StatusCode::Success);
    Registry()->SetApplicationState(url, App::ApplicationState::Uninstalling);
    EXPECT_EQ(mainObject.RemoveApp(QEL::AppConfigUrl(url), *CommandLineInfo::Get()), StatusCode::Success);
    EXPECT_EQ(log.Count("REMOVE_APP | The app with config url: " + WideToUTF8(url) +
                  " is currently running. Please try again after closing the app."),
        1);
    EXPECT_EQ(log.Count("REMOVE_APP | The app with config url: " + WideToUTF8(url) +
                  " is in queue for uninstalling. Please try again after uninstallation complete."),
        1);
    // Both refusals leave without starting a removal, so neither of them has led to a failing exit
    // code.
    EXPECT_EQ(CorvaneQELTest::ExitCode(), 0);
    // With the entry left in place, the next request would be refused as well.
    Registry()->RemoveApplication(url);

    // The removal goes to the manager, whose end, with nothing else to do,
    // quits with 0 or, after a failure, 200.
    EXPECT_EQ(mainObject.RemoveApp(QEL::AppConfigUrl(url), *CommandLineInfo::Get()), StatusCode::Success);
    ExpectRemovalEndsTheProcess(log);
    // The helper above accepts either outcome, so both are now given directly to fix the exit code
    // for each. The failure comes first, so the later 0 must be set by the success.
    for (const bool failed : {true, false}) {
        mainObject.UninstallationFinished(failed ? util::MakeError("denied") : util::Success());
        EXPECT_EQ(CorvaneQELTest::ExitCode(), failed ? static_cast<int>(StatusCode::FailedToRemoveApp) : 0);
    }
    EXPECT_EQ(log.Count("REMOVEAPP | Failed to uninstall application: denied"), 1);
    // At least one, because the removal run by the manager may have logged the same line.
    EXPECT_GE(log.Count("REMOVEAPP | Successfully removed application"), 1);

    // The cache entries of a removed application go, none when it was not
    // removed.
    const std::shared_ptr<QEL::Models::QELCache>& cache = CorvaneQELTest::Cache();
    cache->SetAppHash(url);
    cache->SetRanOffline(url, 1);
    cache->SetOfflineAccessEnabled(url, true);
    cache->AddSecurityRealm(url, L"realm");
    cache->Save();
    // The saved text serves twice: it must be unchanged after a removal that failed, and it must
    // contain the URL, or its absence later would prove nothing.
    const std::string before = TestSupport::ReadFileText(CacheFile());
    TestSupport::TestLog cacheLog;
    mainObject.AfterRemoveApplication(false, url);
    EXPECT_EQ(TestSupport::ReadFileText(CacheFile()), before);
    mainObject.AfterRemoveApplication(true, url);
    const std::string after = TestSupport::ReadFileText(CacheFile());
    EXPECT_NE(before.find(WideToUTF8(url)), std::string::npos);
    // Searches the whole file for the URL, so an entry of any kind set above that
    // AfterRemoveApplication left behind would fail here.
    EXPECT_EQ(after.find(WideToUTF8(url)), std::string::npos) << after;
    EXPECT_EQ(cacheLog.Count("REMOVE_APP | AfterRemoveApplication()"), 2);
}

TEST_F(MainObjectApplicationsTest, StartUpWork)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    CorvaneQELTest::RegistryConfigMember().m_noUi = true;
    TestSupport::TestLog log;
    {
        // A removal: normal mode, handed over; start-up answers 0 and the
        // ended removal quits.
        const Base::CommandLine::Tokens tokens{
            L"qel", L"--no-ui", L"--remove-app", L"--config=https://127.0.0.1/remove.json"};
        TestSupport::ScopedCommandLineInfo commandLine(tokens);
        // The removal branch passes on the process-wide Base::CommandLine, not only
        // CommandLineInfo, so both are replaced with the same tokens.
        TestSupport::ScopedProcessCommandLine processCommandLine(tokens);
        CorvaneQELTest::PrimaryAppConfigUrl().Parse(L"https://127.0.0.1/remove.json");
        EXPECT_EQ(CorvaneQELTest::StartRequestedWork(), 0);
        // The switch answers with the mode it left: NORMAL_MODE here shows that StartRequestedWork
        // had already made the change.
        EXPECT_EQ(CorvaneQELTest::MessageHandlerMember()->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE),
            MessageHandler::NORMAL_MODE);
        ExpectRemovalEndsTheProcess(log);
    }
    // The removal may have ended with a failure code; this sets the exit code to 0 before the next
    // case.
    mainObject.Quit(0);
    {
        TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--runtime-health-check=28.0.0.0"});
        EXPECT_EQ(CorvaneQELTest::StartRequestedWork(), static_cast<int>(StatusCode::RuntimeHealthCheckError));
        EXPECT_EQ(log.Count("FALLBACK_RESOLVER | Health check failed for runtime '28.0.0.0': Minimal supported runtime "
                            "version is '29.0.0.0'"),
            1);
    }
    {
        // A primary application that cannot be read, nothing else running.
        const std::wstring url = UTF8ToWide(Server().HttpUrl("/files/unreadable.json"));
        TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--config=" + url});
        CorvaneQELTest::PrimaryAppConfigUrl().Parse(url);
        // Nothing is loaded, pending or running, so the status of the failed creation comes back
        // unchanged.
        EXPECT_EQ(CorvaneQELTest::StartRequestedWork(), static_cast<int>(StatusCode::FailedToReadAppConfig));
        EXPECT_EQ(log.Count("VERBOSE | Result of loading primary application: FailedToReadAppConfig"), 1);

        // The same while an application is pending: the process stays.
        const auto pending = Create(Serve("pending"));
        // Put straight into the list and not through AddAppToLoadQueue, so that it counts as
        // remaining work without its load starting.
        CorvaneQELTest::PendingApps().PushBack(pending);
        EXPECT_EQ(CorvaneQELTest::CreateAndQueueApp(
                      QEL::AppConfigUrl(url), *CommandLineInfo::Get(), LoadOrigin::ConfigSwitchOnCommandLine),
            StatusCode::Success);
        CorvaneQELTest::PendingApps().Remove(pending);

        // Applications taken over from an earlier primary instance.
        CorvaneQELTest::LoadedApps()[L"https://127.0.0.1/taken-over.json"] = pending;
        // The primary URL is still the unreadable one; only the entry in the loaded map turns the
        // failure into 0.
        EXPECT_EQ(CorvaneQELTest::StartRequestedWork(), 0);
        EXPECT_EQ(log.Count("TAKEOVER | Found 1 loaded apps inherited during takeover"), 1);
    }
    {
        const std::wstring url = Serve("primary");
        TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--config=" + url});
        CorvaneQELTest::PrimaryAppConfigUrl().Parse(url);
        EXPECT_EQ(CorvaneQELTest::StartRequestedWork(), 0);
        // The return value would not be enough: the taken-over entry is still in the loaded map
        // and would give 0 after a failure as well. The line shows that this URL was really
        // queued.
        EXPECT_EQ(
            log.Count("GENERAL | Added app to load queue: " + WideToUTF8(url) + ", origin: ConfigSwitchOnCommandLine"),
            1);
    }
}

class AppDirectoryTest : public MainObjectApplicationsTest {
protected:
    // The app directory /name answers the name with the body.
    static void Answer(const std::string& directory, const std::string& segment, const std::string& body)
    {
        // The file is named after the directory and the segment as it is sent, still
        // percent-encoded: the answer for a/b in seg lies in seg.app.a%2Fb.
        TestSupport::WriteFileText(Server().FilesFolder() / (directory + ".app." + segment), body);
    }
    static std::wstring DirectoryUrl(const std::string& directory)
    {
        return UTF8ToWide(Server().HttpUrl("/" + directory));
    }
};

TEST_F(AppDirectoryTest, NamesResolveAndFallBackToTheStoredAnswer)
{
    TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--app-directory-url=" + DirectoryUrl("dir")});
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    TestSupport::TestLog log;
    // Starts with some text, so the first failure shows that the result is cleared and not just
    // left alone.
    std::wstring url = L"left over";

    // Nothing reachable and nothing stored.
    EXPECT_FALSE(mainObject.ResolveAppDirectoryName(L"notes", url));
    EXPECT_EQ(url, L"");
    EXPECT_EQ(log.Count("VERBOSE | Unable to resolve app directory name value: notes; from the app directory"), 1);

    Answer("dir", "notes", R"({"manifest_url": "https://127.0.0.1/notes.json"})");
    EXPECT_TRUE(mainObject.ResolveAppDirectoryName(L"notes", url));
    EXPECT_EQ(url, L"https://127.0.0.1/notes.json");
    // Two lines for two calls: the directory is logged whether or not the name resolves.
    EXPECT_EQ(log.Count("VERBOSE | App directory url: " + WideToUTF8(DirectoryUrl("dir"))), 2);
    EXPECT_EQ(
        log.Count("VERBOSE | Resolved app directory name: notes; to the app config url: https://127.0.0.1/notes.json"),
        1);

    // Gone from the directory, or answered with nonsense: the stored answer.
    struct Case {
        // Null stands for no answer at all: the file stays deleted and the request itself fails.
        const char* body;
        const char* line;
    };
    // Each case fails at a different step: the request, the parsing, and the search for a string
    // under manifest_url. All three must end with the same stored URL.
    for (const Case& c : {Case{nullptr, "Unable to resolve app directory name value: notes"},
             Case{"not json", "Unable to parse config: "},
             Case{R"({"manifest_url": 7})", "Error parsing app directory response"}}) {
        // When the round before left no file, this just returns false and does not throw.
        std::filesystem::remove(Server().FilesFolder() / "dir.app.notes");
        if (c.body) {
            Answer("dir", "notes", c.body);
        }
        // A log for each round, so the cached-answer line is counted for that round alone.
        TestSupport::TestLog caseLog;
        EXPECT_TRUE(mainObject.ResolveAppDirectoryName(L"notes", url)) << c.line;
        EXPECT_EQ(url, L"https://127.0.0.1/notes.json");
        EXPECT_EQ(caseLog.Count(c.line), 1);
        EXPECT_EQ(caseLog.Count(
                      "VERBOSE | Using cached config url: https://127.0.0.1/notes.json; for app directory name: notes"),
            1);
    }

    // Another directory keeps its own answers.
    TestSupport::ScopedCommandLineInfo other({L"qel", L"--no-ui", L"--app-directory-url=" + DirectoryUrl("other")});
    // The answer is stored under the first directory's URL, so this one has nothing to fall back
    // on until it answers for itself.
    EXPECT_FALSE(mainObject.ResolveAppDirectoryName(L"notes", url));
    Answer("other", "notes", R"({"manifest_url": "https://127.0.0.1/other-notes.json"})");
    EXPECT_TRUE(mainObject.ResolveAppDirectoryName(L"notes", url));
    EXPECT_EQ(url, L"https://127.0.0.1/other-notes.json");
}

TEST_F(AppDirectoryTest, ANameIsOneSegmentBelowTheAppsPath)
{
    TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--app-directory-url=" + DirectoryUrl("seg")});
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    Answer("seg", "a%2Fb", R"({"manifest_url": "https://127.0.0.1/a-b.json"})");
    // The server keeps the requests of earlier tests too; this marks where those of this test
    // begin.
    const size_t before = Server().Requests().size();
    std::wstring url;
    EXPECT_TRUE(mainObject.ResolveAppDirectoryName(L"a/b", url));
    EXPECT_EQ(url, L"https://127.0.0.1/a-b.json");
    // Sent unencoded, ?x would start a query. No answer is laid out for it, so the call fails, but
    // its request shows how the name was encoded.
    EXPECT_FALSE(mainObject.ResolveAppDirectoryName(L"?x", url));
    // These are refused before a request is made, which is why the list of targets below has just
    // two entries.
    for (const wchar_t* name : {L"..", L".", L""}) {
        EXPECT_FALSE(mainObject.ResolveAppDirectoryName(name, url));
    }
    std::vector<std::string> targets;
    const auto requests = Server().Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        targets.push_back(requests[i].target);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"/seg/api/v1/apps/a%2Fb", "/seg/api/v1/apps/%3Fx"}));
}

TEST_F(AppDirectoryTest, TheDirectoryUrlComesFromTheSwitchTheConfigurationOrTheDefault)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    // The configuration is shared by the whole suite, so the value set by the environment is kept
    // and put back at the end.
    const std::wstring environmentUrl = CorvaneQELTest::Config().GetAppDirectoryUrl();
    CorvaneQELTest::Config().SetAppDirectoryUrl(L"");
    {
        // The switch is given but empty, so it is passed over and first the default, then the
        // configured address shows through.
        TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--app-directory-url="});
        EXPECT_EQ(mainObject.GetAppDirectoryUrl(), L"https://apps.corvane.com");
        CorvaneQELTest::Config().SetAppDirectoryUrl(L"https://127.0.0.1/configured");
        EXPECT_EQ(mainObject.GetAppDirectoryUrl(), L"https://127.0.0.1/configured");
    }
    // The configured address is still set here, so this shows that a non-empty switch goes before
    // it.
    TestSupport::ScopedCommandLineInfo commandLine({L"qel", L"--no-ui", L"--app-directory-url=https://127.0.0.1/s"});
    EXPECT_EQ(mainObject.GetAppDirectoryUrl(), L"https://127.0.0.1/s");
    CorvaneQELTest::Config().SetAppDirectoryUrl(environmentUrl);
}

}  // namespace
