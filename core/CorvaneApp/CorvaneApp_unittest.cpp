// Construction of the application object and its queries, with manifests
// served by the local endpoint.

#include "CorvaneApp/CorvaneApp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Models/IQELCache.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Process/ProcessUtils.h"

#include "AppObjectHost.h"
#include "AssertRecorder.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::AppObjectHost;

// Each test gets its own m_host, while the release server belongs to the suite. Applications are
// built from manifests that the test has just written to that server.
class CorvaneAppTest : public TestSupport::SuiteReleaseServer {
protected:
    static std::wstring Serve(const std::string& name, const std::string& json)
    {
        return AppObjectHost::Serve(Server(), name, json);
    }

    static fs::path AppsFolder() { return Paths::GetAppsDirectoryPath().value(); }

    AppObjectHost m_host;
};

// A valid name goes in front of the URL's hash with its space turned into an underscore: "My App"
// gives My_App_ and the hash. A refused name does not fail construction; the folder is then the
// hash alone and the refusal is logged.
TEST_F(CorvaneAppTest, TheManifestNameSettlesTheInstallFolder)
{
    const std::string longName(33, 'n');
    const struct {
        const char* name;
        std::string manifestName;
        bool named;
    } cases[] = {
        {"valid name", "My App", true},
        {"33 characters", longName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring url = Serve("named.json",
            R"({"runtime": {"version": "20.1.1.1"}, "startup_app": {"name": ")" + c.manifestName + R"("}})");
        TestSupport::TestLog log;
        const auto app = m_host.Make(url);
        // This is the status of an application that is built but not yet loaded, so it goes with
        // an empty error text.
        EXPECT_EQ(app->GetStatusCode(), StatusCode::UnknownAppLoadFailure);
        EXPECT_EQ(app->GetLastError(), L"");
        // Both rows serve the same URL and so share one hash; only the prefix tells their folders
        // apart.
        const std::wstring hash = QEL::HashAppConfigUrlWide(url);
        const fs::path expected = AppsFolder() / ((c.named ? L"My_App_" : L"") + hash);
        EXPECT_EQ(app->GetAppInstallDirectory().value(), expected.string());
        EXPECT_TRUE(fs::is_directory(expected));
        // Construction already stores the manifest in the install folder, before any load.
        EXPECT_TRUE(fs::exists(expected / "config.json"));
        EXPECT_EQ(log.Count("does not meet requirements for a valid app name"), c.named ? 0 : 1);
        EXPECT_EQ(log.Count("will remain as its hash: " + WideToUTF8(hash)), c.named ? 0 : 1);
    }
}

// Covers which source wins for each query. The application path comes from the command line, the
// support address from the manifest before the command line, and the realm from the manifest's
// runtime arguments.
TEST_F(CorvaneAppTest, ApplicationPathSupportAddressAndRealm)
{
    // Once the JSON is read, the argument is --security-realm="abc"; the getter returns the value
    // without its quotes.
    const std::wstring plain =
        Serve("plain.json", R"({"runtime": {"version": "20.1.1.1", "arguments": "--security-realm=\"abc\" --x=1"}})");
    const std::wstring supported = Serve("supported.json",
        R"({"runtime": {"version": "20.1.1.1"}, "supportInformation": {"email": "help@example.com"}})");

    const auto fromCommandLine =
        m_host.Make(plain, {L"--application-path=/opt/Standalone.app", L"--support-email=me@x.test"});
    EXPECT_EQ(fromCommandLine->GetApplicationPath(), Base::FilePath::FromString("/opt/Standalone.app"));
    EXPECT_EQ(fromCommandLine->GetSupportEmail(), L"me@x.test");
    EXPECT_EQ(fromCommandLine->GetSecurityRealm(), L"abc");

    // Both sources give an address here, and the manifest's is expected.
    const auto fromManifest = m_host.Make(supported, {L"--support-email=me@x.test"});
    EXPECT_EQ(fromManifest->GetApplicationPath(), std::nullopt);
    EXPECT_EQ(fromManifest->GetSupportEmail(), L"help@example.com");
    EXPECT_EQ(fromManifest->GetSecurityRealm(), L"");
}

// The registry maps a manifest URL to the path of an installed application. A path on the command
// line wins over it, and a registry that cannot be read gives no path instead of an error.
TEST_F(CorvaneAppTest, AnInstalledStandaloneApplicationIsFoundInTheRegistry)
{
    const std::wstring url = Serve("standalone.json", R"({"runtime": {"version": "20.1.1.1"}})");
    ASSERT_FALSE(m_host.host.registry
                     ->SetWStringValue(StandaloneApp::GetInstalledStandaloneAppsKey(), WideToUTF8(url),
                         L"/opt/R.app/Contents/MacOS/R")
                     .has_error());
    EXPECT_EQ(m_host.Make(url)->GetApplicationPath(), Base::FilePath("/opt/R.app/Contents/MacOS/R"));
    EXPECT_EQ(m_host.Make(url, {L"--application-path=/opt/S.app"})->GetApplicationPath(), Base::FilePath("/opt/S.app"));

    // Cuts the registry file off in the middle of a key so that the next read fails. The file lies
    // beside the apps folder.
    TestSupport::WriteFileText(AppsFolder().parent_path() / "FileRegistry.plist", "<plist><dict><key>");
    TestSupport::TestLog log;
    EXPECT_EQ(m_host.Make(url)->GetApplicationPath(), std::nullopt);
    EXPECT_EQ(log.Count("CORVANE_APP | Failed to get app path for the manifest '" + WideToUTF8(url) +
                  "': Failed to read from the registry: "),
        1);
}

// Arguments from the manifest URL travel inside one quoted switch. They are percent-encoded so
// that no character in them can end the quotes and start a new switch.
TEST_F(CorvaneAppTest, AppConfigArgumentsCannotAddASwitch)
{
    const std::wstring url = Serve("args.json", R"({"runtime": {"version": "20.1.1.1", "arguments": "--m=1"}})");
    // The id is set for the URL without its $$ part, and the application made with that part still
    // gets it.
    m_host.SetLogIds({{url, L"123456"}});
    // The first value is x" --evil=1. Left raw, its quote would close the switch's value and
    // --evil=1 would be read as a switch; encoded, it is x%22%20--evil=1. In the second value $
    // becomes %24 and the backslash %5C, while the brackets stay.
    const auto app = m_host.Make(url + L"?$$a=x\" --evil=1&$$b=$(id)\\");
    const std::wstring arguments = app->GetRuntimeArguments();
    EXPECT_EQ(
        arguments, L"--m=1 --user-app-config-args=\"a=x%22%20--evil=1&b=%24(id)%5C\" --log-app-unique-id=\"123456\"");
    // Parsing the string back shows what a reader of the command line gets: three switches, with
    // no --evil among them.
    const auto parsed = Utils::Process::ProcessUtils::ParseArgumentsString(arguments);
    EXPECT_EQ(parsed,
        (Utils::Process::ProcessUtils::ArgumentMap{
            {L"--m", L"1"},
            {L"--user-app-config-args", L"a=x%22%20--evil=1&b=%24(id)%5C"},
            {L"--log-app-unique-id", L"123456"},
        }));
}

// The application's own switches are joined on with a leading space even when the manifest has no
// arguments. Without a log id the switch is still there, but bare.
TEST_F(CorvaneAppTest, WithoutAppConfigArgumentsTheOwnSwitchesStartWithTheLogId)
{
    const std::wstring url = Serve("noargs.json", R"({"runtime": {"version": "20.1.1.1"}})");
    EXPECT_EQ(m_host.Make(url)->GetRuntimeArguments(), L" --log-app-unique-id");
    m_host.SetLogIds({{url, L"654321"}});
    EXPECT_EQ(m_host.Make(url)->GetRuntimeArguments(), L" --log-app-unique-id=\"654321\"");
}

// A failed construction still yields an object that can be queried. Loading it reports at once
// that nothing was launched and keeps the status set by the constructor.
TEST_F(CorvaneAppTest, FailedConstructionLeavesItsStatusAndReportsTheLoadAtOnce)
{
    const std::wstring good = Serve("good.json", R"({"runtime": {"version": "20.1.1.1"}})");
    const struct {
        const char* name;
        std::wstring url;
        // Puts a plain file where the apps folder belongs, so that no install folder can be made
        // beneath it.
        bool appsFolderIsAFile;
        StatusCode status;
        std::wstring error;
    } cases[] = {
        {"manifest not loaded", UTF8ToWide(Server().HttpUrl("/status/404")), false, StatusCode::FailedToReadAppConfig,
            L"Not able to reach the application manifest. Contact your local desktop administrator."},
        {"install folder not made", good, true, StatusCode::FailedToCreateAppInstallDir,
            L"Unable to create app install directory. Error: Failed to create directory '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row without an apps folder, whatever was built before.
        fs::remove_all(AppsFolder());
        if (c.appsFolderIsAFile) {
            fs::create_directories(AppsFolder().parent_path());
            TestSupport::WriteFileText(AppsFolder(), "not a folder");
        }
        const auto app = m_host.Make(c.url);
        EXPECT_EQ(app->GetStatusCode(), c.status);
        // Only the start is compared, because the message about the folder goes on with a path.
        EXPECT_EQ(app->GetLastError().substr(0, c.error.size()), c.error);
        EXPECT_FALSE(fs::exists(app->GetCachedConfigPath().value()));
        EXPECT_EQ(app->GetExtensionServerUrls(), Base::QelValue::List());
        // Unlike the empty list of a lookup that found nothing, nullopt shows that no codecs were
        // set at all.
        EXPECT_EQ(app->GetCodecs(), std::nullopt);

        m_host.Load(app);
        // Must stop the test on failure, since the first report is read next.
        ASSERT_EQ(m_host.reports.size(), 1u);
        EXPECT_FALSE(m_host.reports[0].launched);
        EXPECT_EQ(app->GetStatusCode(), c.status);
        // The host is shared by the rows, so an old report would spoil the next row's count.
        m_host.reports.clear();
        // Takes away the plain file of the second row; when nothing is there, the call does
        // nothing.
        fs::remove(AppsFolder());
    }
}

// Construction alone writes both values of the manifest to the cache; no load is needed.
TEST_F(CorvaneAppTest, TheStateCacheRecordsOfflineAccessAndFallbackUrl)
{
    const std::wstring url = Serve("offline.json",
        R"({"runtime": {"version": "20.1.1.1"}, "offlineAccess": true, "QEL": {"qelFallbackUrl": "https://f.test/"}})");
    TestSupport::TestLog log;
    const auto app = m_host.Make(url);
    EXPECT_TRUE(app->IsOfflineAccessEnabled());
    EXPECT_TRUE(app->WasManifestLoadedFromUrl());
    EXPECT_EQ(m_host.host.cache->GetQelFallbackUrls(), std::vector<std::wstring>{L"https://f.test/"});
    // Reads the file itself, to show that the values were saved and are not just held in memory.
    const std::string saved = TestSupport::ReadFileText(m_host.DataFolder() / "cache.dat");
    EXPECT_NE(saved.find("offlineAccessEnabled"), std::string::npos) << saved;
    EXPECT_NE(saved.find("https://f.test/"), std::string::npos) << saved;
    EXPECT_EQ(log.Count("VERBOSE | Saving support email: "), 1);
    EXPECT_EQ(log.Count("; and offlineAccessEnabled: 1; to cache"), 1);
}

// Queries that need no load. The uuid, the versions and the arguments come from the manifest, the
// type from the caller.
TEST_F(CorvaneAppTest, QueriesOfTheConfigurationAndTheCommandLine)
{
    const std::wstring url = Serve("queries.json",
        R"({"runtime": {"version": "stable", "arguments": "--a=1"},
            "startup_app": {"uuid": "the-uuid", "name": "Q", "minimumQELVersion": "9.0.0.0"}})");
    // Arguments from the command line are kept apart: --b=2 has a getter of its own and is not
    // mixed into GetRuntimeArguments.
    const auto app = m_host.Make(url, {L"--runtime-arguments=--b=2"});
    EXPECT_EQ(app->GetManifestRuntimeVersion(), L"stable");
    EXPECT_EQ(app->GetUuid(), L"the-uuid");
    EXPECT_EQ(app->GetMinimumQelVersion(), L"9.0.0.0");
    EXPECT_EQ(app->GetRuntimeArguments(), L"--a=1 --log-app-unique-id");
    EXPECT_EQ(app->GetCommandLineRuntimeArguments(), std::optional<std::wstring>(L"--b=2"));
    // Without the switch the answer is nullopt, not an empty string.
    EXPECT_EQ(m_host.Make(url)->GetCommandLineRuntimeArguments(), std::nullopt);
    EXPECT_EQ(app->GetCachedConfigPath(), app->GetAppInstallDirectory().Append("config.json"));
    EXPECT_FALSE(app->IsService());
    EXPECT_TRUE(m_host.Make(url, {}, App::Type::Service)->IsService());
    EXPECT_FALSE(app->IsLaunchedFromCvnProtocol());
    EXPECT_EQ(app->GetAppConfigJson().find(L"the-uuid") != std::wstring::npos, true);

    const App::AppDescription description = app->GetAppDescription();
    app->SetRelaunchOnClose(true);
    EXPECT_TRUE(app->ShouldRelaunchOnClose());
    EXPECT_EQ(description.id, url);
    EXPECT_EQ(description.appConfigUrl, url);
    EXPECT_EQ(description.appUUID, L"the-uuid");
    // "stable" is available as text from GetManifestRuntimeVersion, yet the description holds no
    // valid version for it.
    EXPECT_FALSE(description.runtimeVersion.IsValid());
    EXPECT_EQ(description.type, App::Type::Application);
}

// Misuse is reported through an assertion but does not stop the work. Exactly two reports are
// expected: one near the start, where an origin is wanted and none is set, and one for setting a
// second origin over the first.
TEST_F(CorvaneAppTest, LoadOriginBookkeeping)
{
    const std::wstring url = Serve("origin.json", R"({"runtime": {"version": "20.1.1.1"}})");
    const auto app = m_host.Make(url);
    TestSupport::AssertRecorder asserts;

    app->ResetLoadOrigin();
    EXPECT_EQ(app->GetLoadOrigin(), std::nullopt);
    app->SetLoadOrigin(App::LoadOrigin::ServiceLaunch);
    // The second call replaces the first origin even though it is reported.
    app->SetLoadOrigin(App::LoadOrigin::AppRelaunch);
    EXPECT_EQ(app->GetLoadOrigin(), App::LoadOrigin::AppRelaunch);
    EXPECT_TRUE(app->IsLoadOriginEqualTo(App::LoadOrigin::AppRelaunch));
    EXPECT_FALSE(app->IsLoadOriginEqualTo(App::LoadOrigin::ServiceLaunch));
    app->ResetLoadOrigin();
    // Comparing while no origin is set gives false and adds no report.
    EXPECT_FALSE(app->IsLoadOriginEqualTo(App::LoadOrigin::AppRelaunch));

    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_loadOrigin");
    EXPECT_EQ(asserts.Reports()[1].expression, "!m_loadOrigin");
}

// An override replaces the manifest URL and its install folder; the old
// folder goes only when it lies inside the apps folder.
TEST_F(CorvaneAppTest, AnOverrideRemovesTheOldInstallFolderOnlyInsideTheAppsFolder)
{
    const std::wstring target = Serve("target.json", R"({"runtime": {"version": "20.1.1.1"}})");
    const std::wstring source = Serve(
        "source.json", R"({"runtime": {"version": "20.1.1.1"}, "overrideConfigUrl": ")" + WideToUTF8(target) + R"("})");
    // The source manifest has no name, so its folder is just the hash of its URL.
    const fs::path oldFolder = AppsFolder() / QEL::HashAppConfigUrlWide(source);
    TestSupport::TempFolder outside;
    // Stands for data outside the apps folder that must survive in both rows.
    const fs::path marker = outside.Path() / "marker";
    fs::create_directories(marker);
    const struct {
        const char* name;
        bool linkOutside;
    } cases[] = {{"a folder of its own", false}, {"a link to a folder outside", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(AppsFolder());
        if (c.linkOutside) {
            // By its path the link lies inside the apps folder, but it leads outside, so a check
            // of the path's text alone would not notice.
            fs::create_directory_symlink(marker, oldFolder);
        } else {
            // The inner folder makes sure that the old folder is removed with its contents.
            fs::create_directories(oldFolder / "inside");
        }
        TestSupport::TestLog log;
        const auto app = m_host.Make(source);
        EXPECT_EQ(app->GetAppConfigUrl(), target);
        EXPECT_EQ(app->GetAppConfig()->GetOverriddenAppConfigUrl(), source);
        EXPECT_EQ(app->GetAppInstallDirectory().value(), (AppsFolder() / QEL::HashAppConfigUrlWide(target)).string());
        EXPECT_TRUE(fs::exists(marker));
        // Looks at the link itself. A plain exists() would follow it to the marker and say nothing
        // about whether the link is still there.
        EXPECT_EQ(fs::exists(fs::symlink_status(oldFolder)), c.linkOutside);
        EXPECT_EQ(log.Count("CORVANE_APP | Failed to remove the app's install directory '"), c.linkOutside ? 1 : 0);
        // Removes the link and not what it points to; in the first row nothing should be left to
        // remove.
        fs::remove(oldFolder);
    }
}

}  // namespace
