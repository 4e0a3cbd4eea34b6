// The load queue of the real program with real application objects, the
// local release endpoint and the signed stand-in runtime: applications
// queued together load one at a time in queue order, a failed load is
// reported and, with nothing else left, ends the program with its code, and
// each load sends "onAppLoad" with its fields ("ranOffline" only for a
// manifest read from its URL).

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BusPeer.h"
#include "Cache/QELCache.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"

namespace {

namespace fs = std::filesystem;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAreArray;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;
constexpr char kNothingLeft[] = "There are no apps running or in progress app installs. Terminating the QEL.";

class LoadQueueTest : public testing::Test {
protected:
    LoadQueueTest() { m_standIn.Trust(m_bundle); }

    // The stand-in's manifest served again as /files/<name>.json; its URL.
    std::string Manifest(const std::string& name)
    {
        const fs::path files = m_runs.Server().FilesFolder();
        fs::copy_file(files / "standin.json", files / (name + ".json"));
        return m_runs.Server().HttpUrl("/files/" + name + ".json");
    }

    // A manifest whose fixed runtime version the endpoint does not have (its
    // runtime cannot be installed), with more members (JSON,
    // comma-separated); its URL.
    std::string UnloadableManifest(const std::string& name, const std::string& members = "")
    {
        TestSupport::WriteFileText(m_runs.Server().FilesFolder() / (name + ".json"),
            R"({"runtime": {"version": "9.9.9.9"}, "runtimeAssetsUrl": ")" + m_runs.Server().HttpUrl("/release/") +
                R"(", "startup_app": {"name": "Unloadable", "url": "https://127.0.0.1/none.html"})" +
                (members.empty() ? "" : ", " + members) + "}");
        return m_runs.Server().HttpUrl("/files/" + name + ".json");
    }

    // The manifest member that lists one optional service.
    static std::string OptionalService(const std::string& manifestUrl)
    {
        return R"("services": [{"name": "helper", "manifestUrl": ")" + manifestUrl + R"("}])";
    }

    TestSupport::ProgramRun& Start(
        const std::string& manifestUrl, bool noUi = true, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> arguments{"--disable-self-install", "--config=" + manifestUrl};
        if (noUi) {
            arguments.insert(arguments.begin(), "--no-ui");
        }
        arguments.insert(arguments.end(), more.begin(), more.end());
        return m_runs.Start(arguments, m_bundle);
    }

    // Runs the program for the manifest to its end; its exit status.
    std::optional<int> RunToEnd(
        const std::string& manifestUrl, bool noUi = true, const std::vector<std::string>& more = {})
    {
        TestSupport::ProgramRun& run = Start(manifestUrl, noUi, more);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs)) << m_runs.ProgramLog();
        return run.ExitStatus();
    }

    bool LogShows(const std::string& text) const
    {
        return TestSupport::RunLoopUntil([&] { return m_runs.ProgramLog().find(text) != std::string::npos; }, kTimeout);
    }

    // Where each text first shows in the program log (npos when it does not).
    std::vector<size_t> LogPositions(const std::vector<std::string>& texts) const
    {
        const std::string log = m_runs.ProgramLog();
        std::vector<size_t> positions;
        for (const std::string& text : texts) {
            positions.push_back(log.find(text));
        }
        return positions;
    }

    // The last path segment of the start-up URL (its manifest's) of each
    // stand-in started so far.
    std::vector<std::string> StartedManifests() const
    {
        std::vector<std::string> pages;
        for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(m_standIn.RecordFile())) {
            for (const std::string& argument : runtime.arguments) {
                if (argument.rfind("--startup-url=", 0) == 0) {
                    pages.push_back(argument.substr(argument.rfind('/') + 1));
                }
            }
        }
        return pages;
    }

    // Sends the program's bus a runtime's "launch-apps" request for the
    // manifests.
    void LaunchApps(const std::vector<std::string>& manifestUrls)
    {
        Base::QelValue::List urls;
        for (const std::string& url : manifestUrls) {
            urls.Append(UTF8ToWide(url));
        }
        const Base::QelValue::Dict payload =
            Base::QelValue::Dict()
                .Set(L"action", L"launch-apps")
                .Set(L"sourceUrl", UTF8ToWide(m_standIn.ManifestUrl()))
                .Set(L"runtimeVersion", UTF8ToWide(TestSupport::StandInApplication::kVersion))
                .Set(L"processId", 1)
                .Set(L"data", Base::QelValue::Dict().Set(L"configUrlArray", urls));
        const Base::QelValue::Dict message =
            Base::QelValue::Dict().Set(L"messageId", L"batch").Set(L"topic", L"application").Set(L"payload", payload);
        TestSupport::BusPeer runtime((m_runs.Home() / "runtime.sock").string());
        ASSERT_TRUE(runtime.IsReady());
        const std::string to = (m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string();
        EXPECT_EQ(runtime.Command("send " + to + " none " + WideToUTF8(Base::WriteJson(message))), "sent ok");
    }

    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
};

// A runtime asks for four applications at once, the second unloadable: they
// load in queue order, each once the one before has ended; the failure is
// reported and the program, with runtimes running, goes on.
TEST_F(LoadQueueTest, ApplicationsQueuedTogetherLoadOneAtATimeInOrder)
{
    TestSupport::ProgramRun& run = Start(m_standIn.ManifestUrl(), false);
    ASSERT_TRUE(LogShows("Successfully loaded the app: " + m_standIn.ManifestUrl())) << m_runs.ProgramLog();
    const std::vector<std::string> urls{Manifest("b"), UnloadableManifest("failing"), Manifest("c"), Manifest("d")};
    LaunchApps(urls);
    ASSERT_TRUE(LogShows("Successfully loaded the app: " + urls[3])) << m_runs.ProgramLog();

    // Each load ends (loaded, or its failure reported) before the next
    // starts.
    std::vector<std::string> steps;
    for (const std::string& url : urls) {
        steps.push_back("Added app to load queue: " + url + ", origin: LaunchAppsApiCall");
        steps.push_back(url == urls[1] ? "Unable to load app: " + url : "Successfully loaded the app: " + url);
    }
    const std::vector<size_t> positions = LogPositions(steps);
    EXPECT_THAT(positions, Not(testing::Contains(std::string::npos))) << m_runs.ProgramLog();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << m_runs.ProgramLog();
    // The runtimes start with their manifest's URL; the last one records
    // its start by itself.
    const std::vector<std::string> started{"standin.json", "b.json", "c.json", "d.json"};
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return StartedManifests().size() == started.size(); }, kTimeout));
    EXPECT_THAT(StartedManifests(), UnorderedElementsAreArray(started));

    // The failure's box (standard error without a display); nothing quits.
    EXPECT_THAT(run.Stderr(), HasSubstr("Error: Unable to load app: " + urls[1] + ". Error: "));
    EXPECT_THAT(m_runs.ProgramLog(), Not(HasSubstr(kNothingLeft)));
    EXPECT_TRUE(run.IsRunning());
    EXPECT_TRUE(run.Signal(SIGTERM));
    EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
}

// With nothing else left, a failed load ends the program with the
// application's status code (305 reaches the parent as 49).
TEST_F(LoadQueueTest, AFailedLoadWithNothingLeftEndsWithItsCode)
{
    const std::string url = UnloadableManifest("failing");
    EXPECT_EQ(RunToEnd(url, false), 305 & 0xff) << m_runs.ProgramLog();
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log, HasSubstr("ERROR | VERBOSE | Unable to load app: " + url + ". Error: "));
    EXPECT_THAT(log, HasSubstr(kNothingLeft));
    EXPECT_THAT(log, HasSubstr("Exiting QEL... - Exit Code: 305"));
}

// An application's services load while it is still being created: the end
// of a service's load does not end the program before the application
// itself has loaded. A failed optional service is reported, then the
// application loads and its runtime starts.
TEST_F(LoadQueueTest, AFailedServiceDoesNotEndTheProgramBeforeItsApplicationLoads)
{
    const std::string service = UnloadableManifest("service");
    const std::string app = m_standIn.AddManifest("withservice", "stable", OptionalService(service));
    TestSupport::ProgramRun& run = Start(app, false);
    ASSERT_TRUE(LogShows("Successfully loaded the app: " + app)) << m_runs.ProgramLog();
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !StartedManifests().empty(); }, kTimeout));
    EXPECT_THAT(StartedManifests(), ElementsAre("withservice.json"));
    const std::vector<size_t> positions = LogPositions(
        {"Unable to load app: " + service, "Added app to load queue: " + app + ", origin: ConfigSwitchOnCommandLine",
            "Successfully loaded the app: " + app});
    EXPECT_THAT(positions, Not(testing::Contains(std::string::npos))) << m_runs.ProgramLog();
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << m_runs.ProgramLog();
    EXPECT_THAT(m_runs.ProgramLog(), Not(HasSubstr(kNothingLeft)));
    EXPECT_TRUE(run.IsRunning());
    EXPECT_TRUE(run.Signal(SIGTERM));
    EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs));
}

// A service that loads at once (nothing launched) does not end the program
// with its success: the application that cannot be installed still loads
// and ends it with 305, as it does without the service.
TEST_F(LoadQueueTest, AServiceLoadedFirstLeavesTheApplicationsFailureAsTheExitCode)
{
    const std::vector<std::string> doNotLaunch{"--do-not-launch"};
    EXPECT_EQ(RunToEnd(UnloadableManifest("alone"), false, doNotLaunch), 305 & 0xff) << m_runs.ProgramLog();
    const std::string app = UnloadableManifest("failing", OptionalService(m_standIn.ManifestUrl()));
    EXPECT_EQ(RunToEnd(app, false, doNotLaunch), 305 & 0xff) << m_runs.ProgramLog();
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log, HasSubstr("Successfully loaded the app: " + m_standIn.ManifestUrl()));
    EXPECT_THAT(log, HasSubstr("ERROR | VERBOSE | Unable to load app: " + app + ". Error: "));
    EXPECT_THAT(log, HasSubstr("Exiting QEL... - Exit Code: 305"));
}

// Each load sends "onAppLoad" with its seven fields; "ranOffline" comes from
// the state cache, and is sent and cleared only when the manifest was read
// from its URL.
TEST_F(LoadQueueTest, OnAppLoadCarriesItsFieldsAndRanOfflineOnlyFromTheUrl)
{
    m_standIn.SetScript("record " + m_standIn.RecordFile().string() + "\nexit 0\n");
    const std::string online = m_standIn.ManifestUrl();
    const std::string offline = Manifest("offline");
    ASSERT_EQ(RunToEnd(offline), 0) << m_runs.ProgramLog();
    fs::remove(m_runs.Server().FilesFolder() / "offline.json");
    const fs::path cacheFile = m_runs.DataFolder() / "cache.dat";
    {
        QEL::Models::QELCache cache(std::make_shared<FileSystem>(), cacheFile.wstring());
        cache.SetRanOffline(UTF8ToWide(online), 2);
        cache.SetRanOffline(UTF8ToWide(offline), 3);
        cache.Save();
    }
    ASSERT_EQ(RunToEnd(online), 0) << m_runs.ProgramLog();
    ASSERT_EQ(RunToEnd(offline), 0) << m_runs.ProgramLog();
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("Successfully loaded the app: " + offline));

    std::vector<Base::QelValue::Dict> events;
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return (events = TestSupport::IngestedEvents(m_runs.Server(), L"onAppLoad")).size() == 3; }, kTimeout));
    std::vector<std::vector<std::wstring>> keys;
    for (const Base::QelValue::Dict& event : events) {
        const Base::QelValue::Dict* payload = event.FindDict(L"payload");
        ASSERT_TRUE(payload);
        keys.emplace_back();
        for (const auto& [key, value] : *payload) {
            keys.back().push_back(key);
        }
    }
    const std::vector<std::wstring> seven{L"apiDiagnostics", L"enableOfflineAccess", L"manifestUrl", L"permissions",
        L"runtimeInstallDir", L"runtimeVersion", L"userArgs"};
    std::vector<std::wstring> withRanOffline = seven;
    withRanOffline.insert(withRanOffline.begin() + 4, L"ranOffline");
    EXPECT_THAT(keys, ElementsAre(seven, withRanOffline, seven));

    const Base::QelValue::Dict& fromUrl = *events[1].FindDict(L"payload");
    EXPECT_EQ(*fromUrl.FindString(L"manifestUrl"), UTF8ToWide(online));
    EXPECT_EQ(*fromUrl.FindString(L"runtimeVersion"), L"stable");
    EXPECT_EQ(fromUrl.FindInt(L"ranOffline"), 2);
    EXPECT_EQ(fromUrl.FindBool(L"userArgs"), false);
    EXPECT_EQ(fromUrl.FindBool(L"permissions"), false);
    EXPECT_EQ(fromUrl.FindBool(L"enableOfflineAccess"), false);
    EXPECT_EQ(fromUrl.FindBool(L"apiDiagnostics"), false);
    EXPECT_EQ(*fromUrl.FindString(L"runtimeInstallDir"), (m_runs.Home() / "Corvane" / "runtime").wstring());
    EXPECT_EQ(*events[2].FindDict(L"payload")->FindString(L"manifestUrl"), UTF8ToWide(offline));

    QEL::Models::QELCache cache(std::make_shared<FileSystem>(), cacheFile.wstring());
    EXPECT_EQ(cache.GetRanOffline(UTF8ToWide(online)), 0);
    EXPECT_EQ(cache.GetRanOffline(UTF8ToWide(offline)), 3);
}

}  // namespace
