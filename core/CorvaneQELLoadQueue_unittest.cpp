// The main object's load queue with real application objects, the runtime
// manager the start-up makes and the signed stand-in runtime, installed in a
// runtimes folder of the test's or served by the local endpoint: a load for
// the fallback resolver starts at once, whatever is loading; an application
// being uninstalled is refused; a failed load shows its box, except when the
// user cancelled the runtime's download.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppRegistry.h"
#include "BusPeer.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneQEL.h"
#include "CorvaneQELTest.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "RecordingRuntimeMonitor.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "ScopedAppLogIds.h"
#include "ScopedCommandLineInfo.h"
#include "ScopedDialogPresenter.h"
#include "ScopedEnvironment.h"
#include "ScopedRuntimesFolder.h"
#include "ScriptedDialogPresenter.h"
#include "SignatureTestSuite.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Network/HttpRequestLinux.h"
#include "platform/RunLoop/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using App::LoadOrigin;

constexpr char kInstalled[] = "1.2.3.4";
constexpr char kAssets[] = "loadqueue";
constexpr char kNothingLeftLog[] = "There are no apps running or in progress app installs. Terminating the QEL.";

class MainObjectLoadQueueTest : public TestSupport::SignatureTestSuite {
protected:
    static void SetUpTestSuite()
    {
        SignatureTestSuite::SetUpTestSuite();
        ASSERT_EQ(CorvaneQELTest::InitConfig(), StatusCode::Success);
        // The one version the endpoint has, for downloads that fail.
        TestSupport::PackRuntime(
            TestSupport::RuntimePackage("5.0.0.0"), nullptr, s_server->RuntimeArchivePath(kAssets, "5.0.0.0"));
    }

    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        CorvaneQELTest::StartApplicationFlow();
        CorvaneQELTest::AssetsUrl() = UTF8ToWide(s_server->HttpUrl(std::string("/") + kAssets + "/"));
        CorvaneQELTest::CreateRuntimeManager();
        s_server->SetRuntimeFault(kAssets, "");
        const fs::path bundle =
            TestSupport::WriteRuntimeBundle(m_runtimes.Path() / kInstalled, TestSupport::RuntimePackage(kInstalled));
        ASSERT_TRUE(Platform::CodeSigning::SignBundle(bundle, Identity("maker")).has_value());
        TestSupport::WriteFileText(m_script, "record " + m_record.string() + "\n");
    }

    void TearDown() override
    {
        CorvaneQELTest::EndApplicationFlow();
        CorvaneQELTest::RuntimeManagerAdapter().reset();
        CorvaneQELTest::RuntimeManager().reset();
        CorvaneQELTest::RuntimeManagerMade() = false;
        Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::nullopt);
        SignatureTestSuite::TearDown();
    }

    // An application of a manifest served as /files/<name>.json asking for
    // the runtime version.
    static std::shared_ptr<CorvaneApp> Create(const std::string& name, const std::string& version)
    {
        TestSupport::WriteFileText(s_server->FilesFolder() / (name + ".json"),
            R"({"runtime": {"version": ")" + version + R"("}, "startup_app": {"name": ")" + name + R"("}})");
        const auto result = CorvaneQELTest::MainObject().CreateApp(
            QEL::AppConfigUrl(UTF8ToWide(s_server->HttpUrl("/files/" + name + ".json"))), *CommandLineInfo::Get(),
            App::Type::Application, std::wstring(), std::wstring(), ShowErrors::No);
        EXPECT_EQ(result.status, StatusCode::Success) << name;
        return result.app;
    }

    static std::string Url(const std::shared_ptr<CorvaneApp>& app) { return WideToUTF8(app->GetAppConfigUrl()); }

    // The manifest file names of the stand-ins started so far.
    std::vector<std::string> Started() const
    {
        std::vector<std::string> names;
        for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(m_record)) {
            for (const std::string& argument : runtime.arguments) {
                if (argument.rfind("--startup-url=", 0) == 0) {
                    names.push_back(argument.substr(argument.rfind('/') + 1));
                }
            }
        }
        return names;
    }

    bool Loaded(const std::shared_ptr<CorvaneApp>& app, const TestSupport::TestLog& log) const
    {
        return TestSupport::RunLoopUntil([&] { return log.Count("Successfully loaded the app: " + Url(app)) == 1; });
    }

    TestSupport::TempFolder m_folder;
    const fs::path m_script = m_folder.Path() / "script";
    const fs::path m_record = m_folder.Path() / "record";
    TestSupport::ScopedEnvironment m_environment{{{TestSupport::kRuntimeScriptVariable, m_script.c_str()}}};
    TestSupport::ScopedRuntimesFolder m_runtimes{m_folder.Path() / "runtimes"};
    TestSupport::RecordingRuntimeMonitor m_monitor;
    TestSupport::ScopedAppLogIds m_logIds{{}};
};

// While the first application's stand-in is being handed over (the
// application still loading), a further application waits in the queue; one
// for the fallback resolver starts its stand-in at once.
TEST_F(MainObjectLoadQueueTest, AFallbackResolverLoadStartsAtOnce)
{
    CorvaneQEL& mainObject = CorvaneQELTest::MainObject();
    const auto first = Create("first", kInstalled);
    const auto waiting = Create("waiting", kInstalled);
    const auto assessed = Create("assessed", kInstalled);
    // What was loading and pending at each hand-over.
    std::vector<std::string> handOvers;
    m_monitor.OnHandOver([&] {
        handOvers.push_back(std::to_string(CorvaneQELTest::LoadingApps().Size()) + " loading, " +
            std::to_string(CorvaneQELTest::PendingApps().Size()) + " pending");
        if (handOvers.size() == 1) {
            mainObject.AddAppToLoadQueue(waiting, LoadOrigin::DelegatedLaunch);
            mainObject.AddAppToLoadQueue(assessed, LoadOrigin::FallbackResolverManifestAssesment);
        }
    });
    TestSupport::TestLog log;
    mainObject.AddAppToLoadQueue(first, LoadOrigin::ConfigSwitchOnCommandLine);
    Platform::RunLoop::Current()->RunUntilIdle();

    EXPECT_EQ(
        handOvers, (std::vector<std::string>{"1 loading, 0 pending", "2 loading, 1 pending", "1 loading, 0 pending"}));
    std::vector<size_t> loaded;
    for (const auto& app : {assessed, first, waiting}) {
        loaded.push_back(log.Contents().find("Successfully loaded the app: " + Url(app)));
    }
    EXPECT_THAT(loaded, testing::Not(testing::Contains(std::string::npos))) << log.Contents();
    EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end())) << log.Contents();
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return Started().size() == 3; }));
    EXPECT_THAT(Started(), testing::UnorderedElementsAre("first.json", "assessed.json", "waiting.json"));
}

// The registry's "Uninstalling" refuses the load with its line: nothing is
// queued and no runtime starts.
TEST_F(MainObjectLoadQueueTest, AnApplicationBeingUninstalledIsRefused)
{
    const auto app = Create("uninstalling", kInstalled);
    App::AppRegistry* registry = App::AppRegistryFactory::GetForContext();
    registry->AddApplication(app->GetAppConfigUrl());
    registry->SetApplicationState(app->GetAppConfigUrl(), App::ApplicationState::Uninstalling);
    TestSupport::TestLog log;
    CorvaneQELTest::MainObject().AddAppToLoadQueue(app, LoadOrigin::DelegatedLaunch);
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(log.Count("REMOVE_APP | The app with config url: " + Url(app) +
                  " is currently uninstalling. Please try again after uninstallation complete."),
        1);
    EXPECT_TRUE(CorvaneQELTest::PendingApps().Empty());
    EXPECT_TRUE(CorvaneQELTest::LoadingApps().Empty());
    EXPECT_TRUE(m_monitor.Processes().empty());
    registry->RemoveApplication(app->GetAppConfigUrl());
}

// A failed download fails the load and shows its box, except for Cancel in
// the download window (318); with nothing left the program quits with the
// load's status.
TEST_F(MainObjectLoadQueueTest, ACancelledDownloadFailsTheLoadWithoutABox)
{
    // Boxes are shown without --no-ui.
    TestSupport::ScopedCommandLineInfo commandLine({L"qel"});
    s_server->SetRuntimeFault(kAssets, "stalled");
    Utils::Network::HttpRequestLinux::SetTimeoutsForTesting(std::nullopt, std::chrono::seconds(1));
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "stalled");
        auto presenter = std::make_shared<Platform::ScriptedDialogPresenter>();
        TestSupport::ScopedDialogPresenter scopedPresenter(presenter);
        if (cancel) {
            presenter->PressCancelOnDownloads();
        }
        const auto app = Create(cancel ? "cancelled" : "stalled", "5.0.0.0");
        TestSupport::TestLog log;
        CorvaneQELTest::MainObject().AddAppToLoadQueue(app, LoadOrigin::ConfigSwitchOnCommandLine);
        ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return log.Count(kNothingLeftLog) == 1; })) << log.Contents();
        CorvaneQELTest::LoadingApps().Remove(app);

        const StatusCode status = cancel ? StatusCode::UserCanceledInstall : StatusCode::FailedToInstallRuntime;
        EXPECT_EQ(app->GetStatusCode(), status);
        EXPECT_EQ(CorvaneQELTest::ExitCode(), static_cast<int>(status));
        EXPECT_EQ(log.Count("The user cancelled the runtime download"), cancel ? 1 : 0);
        const auto boxes = presenter->MessageBoxes();
        const auto unableToLoad = std::count_if(boxes.begin(), boxes.end(),
            [&](const auto& box) { return box.second.rfind("Error: Unable to load app: " + Url(app), 0) == 0; });
        EXPECT_EQ(unableToLoad, cancel ? 0 : 1);
        EXPECT_EQ(log.Count("Unable to load app: " + Url(app)), cancel ? 0 : 1);
        if (cancel) {
            EXPECT_TRUE(boxes.empty());
        }
    }
    EXPECT_TRUE(Started().empty());
}

}  // namespace
