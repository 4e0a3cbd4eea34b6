// The program's start-up and end as a user or another program sees them:
// exit statuses, standard output and error, the program log, the files it
// leaves and the events at the analytics endpoint.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "IngestedEvents.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;

using TestSupport::kRunTimeoutMs;
constexpr auto kEventTimeout = std::chrono::seconds(60);

using TestSupport::AsSeenByParent;

// Milliseconds since the epoch of an event's "createdAt"
// ("2024-05-01T12:00:00.123Z"), as far as the times of one run differ.
long long CreatedAtMs(const Base::QelValue::Dict& event)
{
    const std::wstring* createdAt = event.FindString(L"createdAt");
    if (!createdAt || createdAt->size() < 23)
        return 0;
    const auto number = [&](size_t at, size_t length) { return std::stoll(createdAt->substr(at, length)); };
    return ((number(8, 2) * 24 + number(11, 2)) * 60 + number(14, 2)) * 60000 + number(17, 2) * 1000 + number(20, 3);
}

// Standard error without the shell's own lines ("CorvaneQEL[<pid>] ..."):
// the dialogs of a run without a display, and anything else written there.
std::string WithoutShellLines(const std::string& errors)
{
    static const std::regex kShellLine("CorvaneQEL\\[[0-9]+\\] [^\n]*\n");
    return std::regex_replace(errors, kShellLine, "");
}

class StartUpTest : public testing::Test {
protected:
    // Runs the program with the arguments until it ends.
    TestSupport::ProgramRun& RunToEnd(const std::vector<std::string>& arguments)
    {
        TestSupport::ProgramRun& run = m_runs.Start(arguments);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs)) << "still running: " << testing::PrintToString(arguments);
        return run;
    }

    // A manifest URL at the local endpoint, as "--config=<URL>".
    std::string ConfigSwitch() { return "--config=" + m_runs.Server().HttpsUrl("/apps/app.json"); }

    TestSupport::ProgramRuns m_runs;
};

// Each switch the pre-check serves ends the run with 102, its answer on
// standard output with --no-ui and otherwise in a box (the dialogs of a run
// without a display are written to standard error) or on standard output
// without a line break.
TEST_F(StartUpTest, PreCheckAnswersAndEnds)
{
    const std::string kVersion = "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+";
    const std::string kInvalid = "Invalid command line arguments. Use --help for more information.";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;  // a regular expression
        std::string errors;  // a regular expression
    };
    const Case cases[] = {
        {{"--help", "--no-ui"}, "--[a-z-]+\n\t(.|\n)*", ""},
        {{"--help"}, "", "--[a-z-]+\n\t(.|\n)*"},
        {{"--version", "--no-ui"}, kVersion + "\n", ""},
        {{"--version"}, kVersion, ""},
        {{"--env"}, "", "Production\n"},
        {{"--process-architecture", "--no-ui"}, "(x64|arm64)\n", ""},
        {{"--no-such-switch", "--no-ui"}, kInvalid + "\n", ""},
        {{"--no-such-switch"}, "", "Error: " + kInvalid + "\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.arguments));
        TestSupport::ProgramRun& run = RunToEnd(test.arguments);
        EXPECT_EQ(run.ExitStatus(), 102);
        EXPECT_THAT(run.Stdout(), MatchesRegex(test.output));
        EXPECT_THAT(WithoutShellLines(run.Stderr()), MatchesRegex(test.errors));
    }
}

// A step that fails ends the start-up with its status, as the parent sees
// it, and says why in the log; the boxes only without --no-ui.
TEST_F(StartUpTest, FailedStepsEndTheStartUp)
{
    m_runs.Configuration().SetText("Settings", "assetsUrl", "not a url");
    TestSupport::ProgramRun& badRegistryValue = RunToEnd({ConfigSwitch(), "--no-ui"});
    EXPECT_EQ(badRegistryValue.ExitStatus(), AsSeenByParent(309));
    EXPECT_THAT(WithoutShellLines(badRegistryValue.Stderr()), IsEmpty());
    EXPECT_THAT(m_runs.ProgramLog(),
        AllOf(HasSubstr("ERROR | GENERAL | Failed to initialize the QEL config's settings from Registry"),
            HasSubstr("FATAL | GENERAL | QEL Failed on initialization.\n\nError: Error: The assets URL specified "
                      "via registry is invalid, ignoring it.\nURL: not a url\n\n\nStatus Code: 309")));
    m_runs.Configuration().SetText("Settings", "assetsUrl", m_runs.Server().HttpsUrl("/release/"));

    const std::string kDetails = "An error occurred when attempting to start the application.";
    TestSupport::ProgramRun& badConfigSwitch = RunToEnd({"--config=not-a-url"});
    EXPECT_EQ(badConfigSwitch.ExitStatus(), 104);
    EXPECT_EQ(badConfigSwitch.Stdout(), "ERROR:" + kDetails + "\n");
    EXPECT_EQ(WithoutShellLines(badConfigSwitch.Stderr()),
        "Error: Failed loading\n\n" + kDetails + "\n\nApp config is invalid, it must be a valid URL or URI.\n");

    TestSupport::ProgramRun& badConfigSwitchWithoutUi = RunToEnd({"--config=not-a-url", "--no-ui"});
    EXPECT_EQ(badConfigSwitchWithoutUi.ExitStatus(), 104);
    EXPECT_THAT(badConfigSwitchWithoutUi.Stdout(), IsEmpty());
    EXPECT_THAT(WithoutShellLines(badConfigSwitchWithoutUi.Stderr()), IsEmpty());
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr(
            "ERROR | VERBOSE | Failed loading not-a-url: App config is invalid, it must be a valid URL or URI.\n"));

    const std::string application = (m_runs.Home() / "Some App.app").string();
    TestSupport::ProgramRun& install = RunToEnd({"--install-application=" + application, "--no-ui"});
    EXPECT_EQ(install.ExitStatus(), 131);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("ERROR | APP_INSTALLER | Installation of application '" + application + "' failed: "));

    m_runs.Configuration().SetBool("Settings", "desktopOwnerSettingsMandatory", true);
    TestSupport::ProgramRun& mandatorySettings = RunToEnd({ConfigSwitch(), "--no-ui"});
    EXPECT_EQ(mandatorySettings.ExitStatus(), 100);
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr("ERROR | GENERAL | Could not reach DesktopOwnerSettings file, which is specified as mandatory"));
}

// A primary instance reports its start with the fourteen fields of
// "started", then a heartbeat a second, until SIGTERM ends it (at once, as a
// request of the system to quit does). Each collaborator the program does
// not have yet says so, and the start-up takes the road of its missing
// answer.
TEST_F(StartUpTest, PrimaryReportsItsStartAndHeartbeatsUntilTerminated)
{
    const std::filesystem::path installDirectory = m_runs.Home() / "Programs";
    m_runs.Configuration().SetText("Settings", "corvaneProtocols", "all");
    m_runs.Configuration().SetText("Settings/Deployment", "qelInstallDirectory", installDirectory.string());
    // The stand-in runtime of the application keeps running, and so does the
    // program.
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    const std::filesystem::path bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    standIn.Trust(bundle);
    TestSupport::ProgramRun& run = m_runs.Start({"--config=" + standIn.ManifestUrl(), "--no-ui",
                                                    "--disable-self-install", "--analytics-heartbeat-interval-sec=1"},
        bundle);

    const TestSupport::ReleaseServer& server = m_runs.Server();
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return TestSupport::IngestedEvents(server, L"heartbeat").size() >= 4 || !run.IsRunning(); },
        kEventTimeout))
        << m_runs.ProgramLog();
    ASSERT_TRUE(run.IsRunning()) << m_runs.ProgramLog();
    EXPECT_TRUE(std::filesystem::exists(m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging"));
    ASSERT_TRUE(run.Signal(SIGTERM));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(run.ExitStatus(), 0);

    const std::vector<Base::QelValue::Dict> started = TestSupport::IngestedEvents(server, L"started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(*started[0].FindString(L"topic"), L"analytics.qel.event");
    const Base::QelValue::Dict& payload = *started[0].FindDict(L"payload");
    EXPECT_EQ(payload.size(), 14u);
    EXPECT_THAT(*payload.FindString(L"commandLine"), HasSubstr(L"--analytics-heartbeat-interval-sec=1"));
    EXPECT_EQ(payload.FindBool(L"desktopOwnerSettings"), false);
    EXPECT_EQ(payload.FindBool(L"DosApplicationSettings"), false);
    EXPECT_EQ(*payload.FindString(L"DosCorvaneProtocol"), L"");
    EXPECT_EQ(*payload.FindString(L"RegCorvaneProtocol"), L"all");
    EXPECT_EQ(*payload.FindString(L"qelInstallDirectory"), installDirectory.wstring());
    EXPECT_EQ(*payload.FindString(L"parentSource"), L"");
    ASSERT_NE(payload.FindDict(L"commandLineJson"), nullptr);
    EXPECT_EQ(*payload.FindString(L"osType"), L"mac");
    EXPECT_THAT(*payload.FindString(L"osName"), Not(IsEmpty()));
    EXPECT_THAT(WideToUTF8(*payload.FindString(L"osVersion")), MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
    EXPECT_THAT(WideToUTF8(*payload.FindString(L"qelArchitecture")), MatchesRegex("x64|arm64"));
    EXPECT_THAT(WideToUTF8(*payload.FindString(L"osArchitecture")), MatchesRegex("x64|arm64"));
    EXPECT_EQ(payload.FindBool(L"firstInstall"), true);

    const std::vector<Base::QelValue::Dict> heartbeats = TestSupport::IngestedEvents(server, L"heartbeat");
    ASSERT_GE(heartbeats.size(), 4u);
    for (const Base::QelValue::Dict& heartbeat : heartbeats) {
        EXPECT_TRUE(heartbeat.FindDict(L"payload")->empty());
    }
    // One a second, never more often: a beat delayed on a loaded machine is
    // followed by one that keeps to the schedule, so of the gaps from the
    // first beat to the last only the first may be short, and any may be long.
    std::vector<long long> times;
    for (const Base::QelValue::Dict& heartbeat : heartbeats) {
        times.push_back(CreatedAtMs(heartbeat));
    }
    std::sort(times.begin(), times.end());
    const auto spanMs = static_cast<double>(times.back() - times.front());
    EXPECT_GE(spanMs, 1000.0 * static_cast<double>(heartbeats.size() - 2) - 100);
    // And not less often: a late beat is followed by one on time, so the
    // shortest gap stays near one interval on a loaded machine too (it
    // passes 1.5 s only when every beat comes half a second later than the
    // one before; a schedule of two seconds fails).
    long long shortestGapMs = times.back() - times.front();
    for (std::size_t i = 1; i < times.size(); ++i) {
        shortestGapMs = std::min(shortestGapMs, times[i] - times[i - 1]);
    }
    EXPECT_LT(shortestGapMs, 1500) << "heartbeats at (ms): " << ::testing::PrintToString(times);

    EXPECT_THAT(m_runs.ProgramLog(),
        AllOf(HasSubstr("INFO | VERBOSE | Could not retrieve DesktopOwnerSettings from url or Local Version.\n"),
            HasSubstr("VERBOSE | Could not reach DesktopOwnerSettings file, but it was not specified as mandatory"),
            HasSubstr("ERROR | GENERAL | The QEL Version that we fetched is invalid.\n"),
            HasSubstr("ERROR | GENERAL | Failed to auto-update\n")));
}

// A run that ends through the shutdown sequence (here: the program already
// in its install place, asked only to install itself) takes its socket away.
TEST_F(StartUpTest, NormalExitLeavesNoSocket)
{
    const std::filesystem::path installDirectory = m_runs.Home() / "Programs";
    const std::filesystem::path bundle = TestSupport::ProgramRuns::CopyBundle(installDirectory);
    m_runs.Configuration().SetText("Settings/Deployment", "qelInstallDirectory", installDirectory.string());
    TestSupport::ProgramRun& run = m_runs.Start({"--only-self-install", "--no-ui"}, bundle);
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(run.ExitStatus(), 3);
    EXPECT_THAT(m_runs.ProgramLog(),
        AllOf(
            HasSubstr("SHUTDOWN | Calling MessageHandler.Destroy()"), HasSubstr("VERBOSE | ExitInstance() complete")));
    EXPECT_FALSE(std::filesystem::exists(m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging"));
}

// Without boxes, the log says why a manifest cannot be read: where it does
// not parse, or why it could not be fetched.
TEST_F(StartUpTest, WithoutUiTheLogSaysWhyAManifestCannotBeRead)
{
    TestSupport::WriteFileText(m_runs.Server().FilesFolder() / "broken.json",
        "{\"runtime\": {\"version\": \"1.2.3.4\"}\n  \"startup_app\": {}}");
    const std::string broken = m_runs.Server().HttpUrl("/files/broken.json");
    const std::string missing = m_runs.Server().HttpUrl("/files/missing.json");
    struct Case {
        std::string url;
        std::string reason;
    };
    for (const Case& c : {Case{broken, "Failed to parse manifest JSON: JSON parse error: not an object at 2:3\n"},
             Case{missing,
                 "Not able to reach the application manifest. Contact your local desktop administrator. "
                 "Error: Unable to get app manifest from '" +
                     missing + "' by insecure connection. HTTP response status is 404\n"}}) {
        SCOPED_TRACE(c.url);
        TestSupport::ProgramRun& run = RunToEnd({"--config=" + c.url, "--no-ui", "--disable-self-install"});
        EXPECT_EQ(run.ExitStatus(), AsSeenByParent(303));
        const std::string log = m_runs.ProgramLog();
        EXPECT_THAT(log, HasSubstr(" | Unable to open app " + c.url + ": " + c.reason)) << log;
        EXPECT_THAT(log, HasSubstr(" | Failed to read app config.\n"));
        // No box tells it, not even on standard error; the log says so.
        EXPECT_THAT(run.Stderr(), Not(HasSubstr("Unable to open app")));
        EXPECT_THAT(log,
            HasSubstr("GENERAL | Dialogs are written to standard error (--no-ui), but the boxes --no-ui leaves out "
                      "are shown nowhere: the log and the exit status tell a failure\n"));
    }
}

// A manifest server that keeps its answer coming a byte at a time, never
// idle and never done, holds the start no longer than the request's
// time-out of a minute: the start then ends as for any manifest that cannot
// be fetched.
TEST_F(StartUpTest, AManifestThatDripsEndsTheStartAtTheRequestTimeOut)
{
    constexpr auto kRequestTimeOut = std::chrono::seconds(60);
    constexpr auto kBound = 4 * kRequestTimeOut;
    const std::string url = m_runs.Server().HttpUrl("/drip");
    const auto start = std::chrono::steady_clock::now();
    TestSupport::ProgramRun& run = m_runs.Start({"--config=" + url, "--no-ui", "--disable-self-install"});
    ASSERT_TRUE(run.WaitForExit(static_cast<int>(std::chrono::milliseconds(kBound).count())))
        << "still running after " << kBound.count() << " s";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, kRequestTimeOut);
    EXPECT_EQ(run.ExitStatus(), AsSeenByParent(303)) << run.Stderr();
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log,
        HasSubstr(" | Unable to open app " + url +
            ": Not able to reach the application manifest. Contact your local desktop administrator. Error: the "
            "exchange's deadline passed (-1001)\n"))
        << log;
    EXPECT_THAT(log, HasSubstr(" | Failed to read app config.\n"));
}

// A manifest that cannot be fetched falls back only on the application's own
// copy in the data folder, never on a "config.json" in the folder the
// program was started in.
TEST_F(StartUpTest, AManifestIsNeverReadFromTheWorkingFolder)
{
    const std::filesystem::path folder = m_runs.Home() / "work";
    TestSupport::WriteFileTextInNewFolders(
        folder / "config.json", R"({"runtime": {"version": "1.2.3.4"}, "startup_app": {"name": "Planted"}})");
    m_runs.SetWorkingFolder(folder);
    TestSupport::ProgramRun& run = RunToEnd({ConfigSwitch(), "--no-ui", "--disable-self-install"});
    EXPECT_EQ(run.ExitStatus(), AsSeenByParent(303));
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log, HasSubstr(" | Failed to read app config.\n"));
    EXPECT_THAT(log, Not(HasSubstr("JSON from cached config")));
    EXPECT_THAT(log, Not(HasSubstr("Planted")));
}

// A user's registry file that is not a regular file, or is far larger than
// any registry, is a failed read as a damaged file is: the start goes on
// without its values and says why, at once.
TEST_F(StartUpTest, ARegistryFileThatCannotBeReadIsReportedAndTheStartGoesOn)
{
    const std::filesystem::path file = m_runs.DataFolder() / "FileRegistry.plist";
    struct Case {
        std::string label;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "the file is not a regular file but a FIFO"},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
            "the file is not a regular file but a character device"},
        {"a sparse file of 2 GiB",
            [&] {
                TestSupport::WriteFileText(file, "");
                std::filesystem::resize_file(file, std::uintmax_t{2} << 30);
            },
            "the file is larger than 33554432 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(m_runs.DataFolder());
        std::filesystem::create_directories(m_runs.DataFolder());
        c.make();
        TestSupport::ProgramRun& run = RunToEnd({ConfigSwitch(), "--no-ui", "--disable-self-install"});
        EXPECT_EQ(run.ExitStatus(), AsSeenByParent(303));
        const std::string log = m_runs.ProgramLog();
        EXPECT_THAT(log,
            AllOf(HasSubstr("ERROR | REGISTRY | Failed to read plist file: " + c.reason + "\n"),
                HasSubstr(": Failed to read registry file '" + file.string() + "': " + c.reason + "\n"),
                HasSubstr(" | Failed to read app config.\n")))
            << log;
    }
}

// What the program logs before its log is set up (the single-instance lock
// while the main object is made, the link handler as the shell starts) is
// written into the log once it is, first thing after its opening line.
TEST_F(StartUpTest, RecordsMadeBeforeTheLogIsSetUpReachIt)
{
    TestSupport::ProgramRun& run = RunToEnd({ConfigSwitch(), "--no-ui", "--disable-self-install"});
    EXPECT_TRUE(run.ExitStatus().has_value());
    const std::string log = m_runs.ProgramLog();
    const std::vector<std::string> texts{"INFO | Initialized qel.log\n",
        "INFO | DELEGATE_SERVICE | Mutex acquire result: 1\n", "INFO | CVN_LINK | Setting handler for cvn(s) links\n",
        "INFO | LOG_MANAGER | Testing QEL log.\n"};
    std::vector<size_t> positions;
    for (const std::string& text : texts) {
        positions.push_back(log.find(text));
    }
    EXPECT_THAT(positions, testing::Not(testing::Contains(std::string::npos))) << log;
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << log;
}

}  // namespace
