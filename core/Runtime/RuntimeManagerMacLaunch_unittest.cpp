// The launch of runtimes and standalone applications through the load of an
// application: signed stand-in runtimes in a runtimes folder of the test's,
// started as they are on disk, with the generated switches, and handed to a
// recording monitor.

#include "Runtime/RuntimeManagerMac.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/AppConfigUrl.h"
#include "App/ResourceFactory.h"
#include "AppObjectHost.h"
#include "BusPeer.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "RecordingRuntimeMonitor.h"
#include "RuntimeRecord.h"
#include "ScopedEnvironment.h"
#include "ScopedRuntimesFolder.h"
#include "ScriptedRuntimeManager.h"
#include "SignatureTestSuite.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "platform/Http/HttpTransport.h"

namespace QEL {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;
using Outcome = TestSupport::ScriptedRuntimeManager::InstallOutcome;

// Resolves and installs as scripted, and launches through the real manager.
class LaunchingRuntimeManager : public TestSupport::ScriptedRuntimeManager {
public:
    explicit LaunchingRuntimeManager(std::shared_ptr<RuntimeManager> manager) : m_manager(std::move(manager)) { }
    bool Launch(const std::shared_ptr<CorvaneApp>& app, std::wstring& error) override
    {
        // Only the launch reaches the real manager. Resolving and installing stay with the
        // scripted base class, so a test decides what counts as installed without any download.
        return m_manager->Launch(app, error);
    }

private:
    std::shared_ptr<RuntimeManager> m_manager;
};

class RuntimeManagerMacLaunchTest : public TestSupport::SignatureTestSuite {
protected:
    void SetUp() override
    {
        SignatureTestSuite::SetUp();
        // The lambda refers to the config inside m_host, so the binding has to be undone in
        // TearDown, before the fixture's members are destroyed.
        ResourceFactory::BindMainObject(ResourceFactory::MainObjectResources{
            .masterConfig = [this] { return &m_host.masterConfig; }, .registry = {}, .cache = {}, .messageSender = {}});
        m_launcher = RuntimeManagerMac::Create(&m_resources, L"", L"", false);
        m_manager = std::make_shared<LaunchingRuntimeManager>(m_launcher);
        m_host.SetRuntimeManager(m_manager);
        TestSupport::WriteFileText(m_script, "record " + m_record.string() + "\nexit 0\n");
    }
    void TearDown() override { ResourceFactory::BindMainObject(std::nullopt); }

    // A signed runtime of the version in the runtimes folder; its bundle.
    fs::path InstallRuntime(const std::string& version)
    {
        const fs::path bundle =
            TestSupport::WriteRuntimeBundle(m_runtimes / version, TestSupport::RuntimePackage(version));
        // Signing is the last step, since the signature covers the bundle as it is at this moment.
        // A test that changes a file afterwards gets a bundle that no longer verifies.
        const auto signedBundle = Platform::CodeSigning::SignBundle(bundle, Identity("maker"));
        EXPECT_TRUE(signedBundle.has_value()) << signedBundle.get_error();
        return bundle;
    }

    // Loads an application of a manifest with the "runtime" members given.
    std::shared_ptr<CorvaneApp> Load(
        const std::string& name, const std::string& runtime, const std::vector<std::wstring>& appSwitches = {})
    {
        const std::wstring url =
            TestSupport::AppObjectHost::Serve(*s_server, name + ".json", R"({"runtime": {)" + runtime + "}}");
        const auto app = m_host.Make(url, appSwitches);
        m_host.Load(app);
        return app;
    }

    // The arguments the application's runtime gets, as generated.
    std::vector<std::wstring> Generated(const std::shared_ptr<CorvaneApp>& app, const std::wstring& keyword = L"")
    {
        // Builds the expected arguments with the same generator and config that Launch uses. The
        // tests thus check what Launch adds and passes on, not the generator's own choices.
        const RuntimeArgumentsGenerator generator(L"", L"", &m_host.masterConfig);
        RuntimeArgumentsInput input = generator.DetermineAppsInput(app);
        // Repeats what Launch does for an app on its fallback version, where the keyword is
        // replaced before generating.
        if (!keyword.empty()) {
            input.versionKeyword = keyword;
        }
        return generator.GenerateRuntimeArguments(input);
    }

    // The arguments the monitored process recorded, argv[0] first, once
    // there are count of them (it records them one by one), or after 10
    // seconds.
    std::vector<std::wstring> RecordedArguments(
        const TestSupport::RecordingRuntimeMonitor::Monitored& monitored, std::size_t count)
    {
        // The deadline keeps a runtime that records too little from hanging the test. The list is
        // then returned as far as it got, and the caller's comparison fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::wstring> arguments;
        while (arguments.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto recorded = TestSupport::ReadRuntimeRecord(m_record);
            // The record is read from the start in each round, so the list is rebuilt and not
            // added to.
            arguments.clear();
            // Several runtimes write to the same record file, and the process id tells them apart.
            // An id that isn't there yet just means another round.
            if (recorded.count(monitored.pid)) {
                for (const std::string& argument : recorded.at(monitored.pid).arguments) {
                    arguments.push_back(UTF8ToWide(argument));
                }
            }
        }
        return arguments;
    }

    // Declared first because the paths below are built from it, and so that it is destroyed after
    // the members that use those paths.
    TestSupport::TempFolder m_folder;
    const fs::path m_runtimes = m_folder.Path() / "runtimes";
    const fs::path m_script = m_folder.Path() / "script";
    const fs::path m_record = m_folder.Path() / "record";
    // Started runtimes inherit the environment and find the script through this variable. It needs
    // m_script, which is why it is declared after it.
    TestSupport::ScopedEnvironment m_environment{{{TestSupport::kRuntimeScriptVariable, m_script.c_str()}}};
    TestSupport::ScopedRuntimesFolder m_runtimesFolder{m_runtimes};
    TestSupport::RecordingRuntimeMonitor m_monitor;
    TestSupport::AppObjectHost m_host;
    ResourceFactory m_resources;
    std::shared_ptr<RuntimeManager> m_launcher;
    std::shared_ptr<LaunchingRuntimeManager> m_manager;
};

TEST_F(RuntimeManagerMacLaunchTest, StartsTheVersionsBundleWithTheGeneratedSwitchesOnceForEachApplication)
{
    const fs::path bundle = InstallRuntime("1.2.3.4");
    // Tells the scripted manager that the version is there, so the load goes straight to the
    // launch. The real bundle was put on disk by InstallRuntime.
    m_manager->installed = {L"1.2.3.4"};
    TestSupport::TestLog log;
    const auto first = Load("first", R"("version": "1.2.3.4", "arguments": "--from-manifest=1")");
    const auto second = Load("second", R"("version": "1.2.3.4")");
    ASSERT_EQ(m_host.reports.size(), 2u);
    EXPECT_TRUE(m_host.reports[0].launched);
    EXPECT_TRUE(m_host.reports[1].launched);

    const auto& monitored = m_monitor.Processes();
    ASSERT_EQ(monitored.size(), 2u);
    // Both applications use the same version and the same bundle, yet they must not share a
    // process.
    EXPECT_NE(monitored[0].pid, monitored[1].pid);
    int index = 0;
    for (const auto& app : {first, second}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(monitored[index].version, Base::FixedVersion(1, 2, 3, 4));
        // One more than the generated arguments, for argv[0]. The index moves on here, after its
        // last use in this round.
        const std::vector<std::wstring> arguments = RecordedArguments(monitored[index++], Generated(app).size() + 1);
        ASSERT_FALSE(arguments.empty());
        EXPECT_EQ(arguments.front(), UTF8ToWide((bundle / "Contents/MacOS/Corvane").string()));
        // argv[0] was checked above and is left out. The rest is compared without regard to order.
        EXPECT_THAT(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()),
            UnorderedElementsAreArray(Generated(app)));
    }
    // The bundle is a folder, so its file URL ends with a slash.
    EXPECT_EQ(log.Count("GENERAL | Launching the runtime/application: file://" + bundle.string() + "/"), 2);
    EXPECT_EQ(log.Count("GENERAL | With the following arguments: "), 2);
}

// The whole load with the real manager: a channel, or a pattern matched
// against the version list, resolved at the endpoint, the runtime installed
// from it and started.
TEST_F(RuntimeManagerMacLaunchTest, AChannelOrPatternManifestEndsInARunningRuntime)
{
    // A channel is asked twice, once to resolve it and once to refresh, before the archive's HEAD
    // and GET. A pattern needs the version list once and no channel request.
    const struct {
        const char* name;
        bool secure;
        const char* runtimeVersion;
        const char* installed;
        std::vector<std::string> requests;
    } cases[] = {
        {"channelhttp", false, "stable", "1.2.3.4",
            {"GET /runtime/stable", "GET /runtime/stable", "HEAD /runtime/mac/x64/1.2.3.4",
                "GET /runtime/mac/x64/1.2.3.4"}},
        {"channelhttps", true, "stable", "1.2.3.4",
            {"GET /runtime/stable", "GET /runtime/stable", "HEAD /runtime/mac/x64/1.2.3.4",
                "GET /runtime/mac/x64/1.2.3.4"}},
        {"patternhttps", true, "1.2.*", "1.2.7.3",
            {"GET /runtimeVersions", "HEAD /runtime/mac/x64/1.2.7.3", "GET /runtime/mac/x64/1.2.7.3"}},
    };
    Platform::HttpTransport::SetCaFileForTesting(s_server->CaFile());
    // Takes the scripted wrapper out, so that resolving and installing are real in this test too.
    m_host.SetRuntimeManager(m_launcher);
    // Runtimes that keep running.
    TestSupport::WriteFileText(m_script, "record " + m_record.string() + "\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases end in the same version. Without an empty folder the second would find it
        // installed and skip the download.
        fs::remove_all(m_runtimes);
        m_host.reports.clear();
        const std::string name = c.name;
        // A single answer has to serve both channel requests, so the refresh finds no newer
        // version.
        s_server->SetChannelAnswers(name, "stable", {{200, "1.2.3.4\n"}});
        TestSupport::WriteFileText(
            s_server->FilesFolder() / (name + ".runtimeVersions"), "1.1.9.0\n1.2.5.1\n1.2.7.3\n1.3.0.0\n");
        const auto identity = Identity("maker");
        TestSupport::PackRuntime(
            TestSupport::RuntimePackage(c.installed), &identity, s_server->RuntimeArchivePath(name, c.installed));
        // The manifest and the assets URL go through this one function, so a secure case uses
        // https from the first request to the last.
        const auto url = [&](const std::string& path) {
            return c.secure ? s_server->HttpsUrl(path) : s_server->HttpUrl(path);
        };
        m_host.host.assetsUrl = UTF8ToWide(url("/" + name + "/"));
        TestSupport::WriteFileText(s_server->FilesFolder() / (name + ".json"),
            std::string(R"({"runtime": {"version": ")") + c.runtimeVersion + R"("}})");

        const auto app = m_host.Make(UTF8ToWide(url("/files/" + name + ".json")));
        m_host.Load(app);
        ASSERT_EQ(m_host.reports.size(), 1u);
        EXPECT_TRUE(m_host.reports[0].launched) << WideToUTF8(app->GetLastError());

        std::vector<std::string> requests;
        for (const TestSupport::LoggedRequest& request : s_server->Requests()) {
            // The manifest is served under /files/, so its own request is not part of the compared
            // list.
            if (request.target.starts_with("/" + name + "/") || request.target == "/" + name + "/runtimeVersions") {
                requests.push_back(request.method + " " + request.target.substr(name.size() + 1));
            }
        }
        EXPECT_EQ(requests, c.requests);

        const fs::path executable = m_runtimes / c.installed / "Corvane.app/Contents/MacOS/Corvane";
        EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
        ASSERT_FALSE(m_monitor.Processes().empty());
        // The monitor is not emptied between cases, so the process of this case is the last one.
        const auto& monitored = m_monitor.Processes().back();
        EXPECT_EQ(Base::FixedVersion::FromVersion(Version(UTF8ToWide(c.installed))).get_value(), monitored.version);
        const std::vector<std::wstring> arguments = RecordedArguments(monitored, Generated(app).size() + 1);
        // The script of this test has no exit step. The wait must end in an error because the
        // process is still running.
        EXPECT_TRUE(monitored.process->WaitForExit(Base::TimeDelta::FromMilliseconds(-1)).has_error());
        ASSERT_FALSE(arguments.empty());
        EXPECT_EQ(arguments.front(), UTF8ToWide(executable.string()));
        EXPECT_THAT(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()),
            UnorderedElementsAreArray(Generated(app)));
        // The keyword is the text of the manifest, "stable" or "1.2.*", and not the version it was
        // resolved to. It must be there exactly once.
        EXPECT_EQ(
            std::count(arguments.begin(), arguments.end(), L"--version-keyword=" + UTF8ToWide(c.runtimeVersion)), 1);
    }
    Platform::HttpTransport::SetCaFileForTesting({});
}

TEST_F(RuntimeManagerMacLaunchTest, AnApplicationOnItsFallbackStartsTheFallbackVersion)
{
    const fs::path bundle = InstallRuntime("19.0.0.0");
    m_manager->installed = {L"19.0.0.0"};
    m_manager->installOutcome = Outcome::Fail;
    const auto app = Load("fallback", R"("version": "20.1.1.1", "fallbackVersion": "19.0.0.0")");
    ASSERT_EQ(m_host.reports.size(), 1u);
    EXPECT_TRUE(m_host.reports[0].launched);
    ASSERT_EQ(m_monitor.Processes().size(), 1u);
    EXPECT_EQ(m_monitor.Processes()[0].version, Base::FixedVersion(19, 0, 0, 0));
    // The expected arguments are generated with the fallback as keyword; those for the manifest's
    // version would differ from what Launch passes.
    const std::vector<std::wstring> arguments =
        RecordedArguments(m_monitor.Processes()[0], Generated(app, L"19.0.0.0").size() + 1);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.front(), UTF8ToWide((bundle / "Contents/MacOS/Corvane").string()));
    EXPECT_THAT(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()),
        UnorderedElementsAreArray(Generated(app, L"19.0.0.0")));
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), L"--version-keyword=19.0.0.0"), 1);
}

TEST_F(RuntimeManagerMacLaunchTest, AStandaloneApplicationGetsItsRealmAndTheMesh)
{
    // The package is named Viewer, so bundle and executable bear that name. It lies outside the
    // runtimes folder and is reached only through the application path.
    const fs::path bundle =
        TestSupport::WriteRuntimeBundle(m_folder.Path() / "apps", TestSupport::RuntimePackage("22.1.0.7", "Viewer"));
    ASSERT_TRUE(Platform::CodeSigning::SignBundle(bundle, Identity("maker")).has_value());
    const std::string executable = (bundle / "Contents/MacOS/Viewer").string();
    const auto app = Load("standalone", R"("version": "1.2.3.4")", {L"--application-path=" + UTF8ToWide(executable)});
    ASSERT_EQ(m_host.reports.size(), 1u);
    EXPECT_TRUE(m_host.reports[0].launched);
    ASSERT_EQ(m_monitor.Processes().size(), 1u);
    EXPECT_EQ(m_monitor.Processes()[0].version, Base::FixedVersion(22, 1, 0, 7));

    // Three more than the generated arguments: argv[0], the security realm and --enable-mesh.
    const std::vector<std::wstring> arguments = RecordedArguments(m_monitor.Processes()[0], Generated(app).size() + 3);
    // Guards the iterator arithmetic below, which steps over the first element and back over the
    // last two.
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments.front(), UTF8ToWide(executable));
    // The same length as kRealmHashLength in the launch code; the two have to change together.
    const std::wstring realm = HashAppConfigUrlWide(app->GetAppConfigUrl()).substr(0, 16);
    // Launch appends these two after the generated arguments, so their place and order are fixed,
    // while the others are compared in any order.
    EXPECT_THAT(std::vector<std::wstring>(arguments.end() - 2, arguments.end()),
        ElementsAre(L"--security-realm=standalone_app_" + realm, L"--enable-mesh"));
    EXPECT_THAT(std::vector<std::wstring>(arguments.begin() + 1, arguments.end() - 2),
        UnorderedElementsAreArray(Generated(app)));
}

TEST_F(RuntimeManagerMacLaunchTest, OnlyAnIntactSignedRuntimeStarts)
{
    const struct {
        const char* name;
        bool sign;
        bool changeAByte;
        bool removeBundle;
        bool verify;
        bool launched;
        std::string line;
    } cases[] = {
        {"intact", true, false, false, true, true, "GENERAL | With the following arguments: "},
        {"one byte changed", true, true, false, true, false,
            "RUNTIME_MANAGER | Verification of the signature of the app '$bundle' failed: "},
        {"unsigned", false, false, false, true, false,
            "RUNTIME_MANAGER | Verification of the signature of the app '$bundle' failed: "},
        {"changed, not verified", true, true, false, false, true,
            "SECURITY | Signature verification for '$bundle' was disabled"},
        {"no bundle, not verified", true, false, true, false, false,
            "GENERAL | Failed launching runtime/application with error code: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_runtimes);
        // Both branches write the same package to the same place; only the signature makes the
        // difference.
        const fs::path bundle = c.sign
            ? InstallRuntime("1.2.3.4")
            : TestSupport::WriteRuntimeBundle(m_runtimes / "1.2.3.4", TestSupport::RuntimePackage("1.2.3.4"));
        if (c.changeAByte) {
            std::fstream executable(bundle / "Contents/MacOS/Corvane", std::ios::in | std::ios::out | std::ios::binary);
            // Changes one byte in place, so the size of the executable stays as it was. XOR with
            // 0x20 can't give back the same value: 0x41 becomes 0x61.
            executable.seekg(1000);
            const char byte = static_cast<char>(executable.get());
            // Reading moved the position on to 1001. Going back is needed to hit the same byte,
            // and a file stream also wants a seek between reading and writing.
            executable.seekp(1000);
            executable.put(static_cast<char>(byte ^ 0x20));
        }
        if (c.removeBundle) {
            fs::remove_all(bundle);
        }
        m_host.masterConfig.SetVerifyApplicationSignature(c.verify);
        m_manager->installed = {L"1.2.3.4"};
        // The monitor keeps the processes of earlier cases, so the check below is on the increase:
        // one for a launch, none for a refusal.
        const std::size_t monitoredBefore = m_monitor.Processes().size();
        m_host.reports.clear();
        // Made anew in each round, so that the count of 1 at the end belongs to this case.
        TestSupport::TestLog log;
        // Spells the flags into the name so that the cases load different manifests:
        // "signature-sv" for the intact one, "signature-scv" for the changed one, "signature-uv"
        // for the unsigned one.
        const auto app = Load(std::string("signature-") + (c.sign ? "s" : "u") + (c.changeAByte ? "c" : "") +
                (c.removeBundle ? "r" : "") + (c.verify ? "v" : ""),
            R"("version": "1.2.3.4")");
        ASSERT_EQ(m_host.reports.size(), 1u);
        EXPECT_EQ(m_host.reports[0].launched, c.launched);
        EXPECT_EQ(m_monitor.Processes().size(), monitoredBefore + (c.launched ? 1 : 0));
        if (!c.launched) {
            EXPECT_EQ(app->GetStatusCode(), StatusCode::FailedToLaunchApp);
        }
        std::string line = c.line;
        // The bundle's path is known only at run time, so the table holds a placeholder of 7
        // characters that is replaced here. Lines without it are used as they are.
        if (const auto found = line.find("$bundle"); found != std::string::npos) {
            line.replace(found, 7, bundle.string());
        }
        EXPECT_EQ(log.Count(line), 1);
    }
    m_host.masterConfig.SetVerifyApplicationSignature(true);
}

TEST_F(RuntimeManagerMacLaunchTest, DoNotLaunchStartsNothing)
{
    // A signed runtime is in place, so only the switch can be what keeps it from starting.
    InstallRuntime("1.2.3.4");
    m_manager->installed = {L"1.2.3.4"};
    TestSupport::TestLog log;
    const auto app = Load("quiet", R"("version": "1.2.3.4")", {L"--do-not-launch"});
    ASSERT_EQ(m_host.reports.size(), 1u);
    // Not launching on request counts as success: the app is reported as launched although the
    // monitor was given nothing.
    EXPECT_TRUE(m_host.reports[0].launched);
    EXPECT_TRUE(m_monitor.Processes().empty());
    EXPECT_EQ(log.Count("GENERAL | The --do-not-launch flag was specified, won't launch: " +
                  WideToUTF8(app->GetAppConfigUrl())),
        1);

    std::wstring error;
    // Calls the real manager directly, since a load through the host has an app to pass on. This
    // is the failure for which Launch fills the error text.
    EXPECT_FALSE(m_launcher->Launch(nullptr, error));
    EXPECT_EQ(error, L"Unable to launch an invalid app.");
}

}  // namespace
}  // namespace QEL
