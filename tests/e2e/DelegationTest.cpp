// Copies of the program that meet on one desktop: the hand-over of a second
// copy's command line to the primary instance, the takeover when nobody
// listens, the single-instance lock held by another program, and the
// requests that reach a primary instance while it shuts down.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppConfigUrl.h"
#include "Delegation/DelegationMessage.h"
#include "FileText.h"
#include "IngestedEvents.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Sync/SimpleNamedMutex.h"
#include "platform/Folders/Folders.h"
#include "platform/Process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;

class DelegationTest : public testing::Test {
protected:
    DelegationTest()
    {
        // One attempt at the hand-over, so a failed one soon ends in the
        // takeover.
        m_runs.Configuration().SetInt("Settings", "numberOfDelegationRetries", 0);
    }

    // A primary instance's arguments: an application to start (by default
    // one whose manifest cannot be read), no self-install.
    std::vector<std::string> PrimaryArguments(std::string manifestUrl = {})
    {
        if (manifestUrl.empty()) {
            manifestUrl = m_runs.Server().HttpsUrl("/apps/app.json");
        }
        return {"--no-ui", "--disable-self-install", "--config=" + manifestUrl};
    }

    std::filesystem::path Socket() const { return m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging"; }

    // The "status" of each "delegation" event that reached the endpoint.
    std::vector<int> DelegationStatuses()
    {
        std::vector<int> statuses;
        for (const Base::QelValue::Dict& event : TestSupport::IngestedEvents(m_runs.Server(), L"delegation")) {
            const Base::QelValue::Dict* payload = event.FindDict(L"payload");
            const std::optional<int> status = payload ? payload->FindInt(L"status") : std::nullopt;
            if (status && payload->FindString(L"startDelegation")) {
                statuses.push_back(*status);
            }
        }
        return statuses;
    }

    bool LogShows(const std::string& text) const
    {
        return TestSupport::RunLoopUntil([&] { return m_runs.ProgramLog().find(text) != std::string::npos; }, kTimeout);
    }

    // The payloads of the "askedToDelegate" events at the endpoint, once
    // count of them arrived.
    std::vector<Base::QelValue::Dict> AskedToDelegate(size_t count)
    {
        std::vector<Base::QelValue::Dict> payloads;
        EXPECT_TRUE(TestSupport::RunLoopUntil(
            [&] {
                payloads.clear();
                for (const Base::QelValue::Dict& event :
                    TestSupport::IngestedEvents(m_runs.Server(), L"askedToDelegate")) {
                    if (const Base::QelValue::Dict* payload = event.FindDict(L"payload")) {
                        payloads.push_back(*payload);
                    }
                }
                return payloads.size() >= count;
            },
            kTimeout))
            << m_runs.ProgramLog();
        return payloads;
    }

    // Whether a stand-in runtime was started for the application of the
    // manifest URL.
    bool RuntimeStarted(const TestSupport::StandInApplication& standIn, const std::string& url) const
    {
        return TestSupport::RunLoopUntil(
            [&] { return TestSupport::FindRuntime(TestSupport::ReadRuntimeRecord(standIn.RecordFile()), url); },
            kTimeout);
    }

    TestSupport::ProgramRuns m_runs;
    // Takeovers of these runs end copies of this bundle only.
    const std::filesystem::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
};

TEST_F(DelegationTest, SecondCopyHandsOverThenACopyNobodyHearsIsTakenOver)
{
    // The primary instances run an application whose stand-in runtime keeps
    // running.
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    standIn.Trust(m_bundle);
    TestSupport::ProgramRun& primary = m_runs.Start(PrimaryArguments(standIn.ManifestUrl()), m_bundle);
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return std::filesystem::exists(Socket()); }, kTimeout))
        << m_runs.ProgramLog();

    const std::string config = "--config=" + m_runs.Server().HttpsUrl("/apps/second.json");
    TestSupport::ProgramRun& second = m_runs.Start({"--no-ui", config}, m_bundle);
    ASSERT_TRUE(second.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(second.ExitStatus(), 1);
    EXPECT_TRUE(LogShows("INFO | GENERAL | Delegated to the running process. Terminating"));
    // The primary instance has left start-up mode: the command line is handled at once.
    EXPECT_TRUE(LogShows("We've been asked to handle delegation message with the following arguments: "));
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return DelegationStatuses() == std::vector<int>{1}; }, kTimeout));

    // The primary instance still holds the lock, but nobody listens.
    std::filesystem::remove(Socket());
    TestSupport::ProgramRun& third = m_runs.Start(PrimaryArguments(standIn.ManifestUrl()), m_bundle);
    EXPECT_TRUE(LogShows("INFO | GENERAL | <- Acquired Primary Ownership Forcefully"));
    ASSERT_TRUE(primary.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(primary.ExitStatus(), 128 + SIGKILL);
    // Start-up goes on: the new primary instance listens.
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return std::filesystem::exists(Socket()); }, kTimeout));
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return DelegationStatuses() == std::vector<int>{1, 107}; }, kTimeout));
    EXPECT_THAT(m_runs.ProgramLog(), Not(HasSubstr("Internal error: Expected to be primary QEL")));
    EXPECT_TRUE(third.IsRunning());
    EXPECT_TRUE(third.Signal(SIGTERM));
    EXPECT_TRUE(third.WaitForExit(kRunTimeoutMs));
}

// A takeover ends the copies of its own program only: a run of other
// surroundings, started from their own bundle as a test starts it unless told
// another, lives on.
TEST_F(DelegationTest, ATakeoverLeavesTheRunsOfOtherSurroundings)
{
    // Applications whose manifests never come keep the programs running.
    const auto arguments = [](TestSupport::ProgramRuns& runs) {
        return std::vector<std::string>{"--no-ui", "--disable-self-install", "--disable-auto-updates",
            "--config=" + runs.Server().HttpUrl("/stall")};
    };
    TestSupport::ProgramRuns other;
    TestSupport::ProgramRun& bystander = other.Start(arguments(other));
    ASSERT_TRUE(other.WaitWhileWorking([&] {
        return other.ProgramLog().find("INFO | GENERAL | <- Primary QEL") != std::string::npos;
    })) << other.ProgramLog();

    TestSupport::ProgramRun& primary = m_runs.Start(arguments(m_runs));
    // The primary instance's bus is set up once it goes on to its cache.
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("INFO | VERBOSE | Initializing QEL cache") != std::string::npos;
    })) << m_runs.ProgramLog();
    ASSERT_TRUE(std::filesystem::exists(Socket()));
    // The primary instance still holds the lock, but nobody listens.
    std::filesystem::remove(Socket());
    TestSupport::ProgramRun& third = m_runs.Start(arguments(m_runs));
    ASSERT_TRUE(m_runs.WaitWhileWorking([&] {
        return m_runs.ProgramLog().find("INFO | GENERAL | <- Acquired Primary Ownership Forcefully") !=
            std::string::npos;
    })) << "the third copy "
        << (third.IsRunning() ? "runs" : "ended with " + std::to_string(*third.ExitStatus()))
        << ", its standard error:\n"
        << third.Stderr() << m_runs.ProgramLog();
    ASSERT_TRUE(m_runs.WaitForEnd(primary));
    EXPECT_EQ(primary.ExitStatus(), 128 + SIGKILL);

    EXPECT_TRUE(bystander.IsRunning()) << "ended with " << bystander.ExitStatus().value_or(-1);
    EXPECT_TRUE(third.Signal(SIGTERM));
    EXPECT_TRUE(third.WaitForExit(kRunTimeoutMs));
}

TEST_F(DelegationTest, LockOfAnotherProgramEndsTheStartUp)
{
    const TestSupport::ScopedEnvironment fixedTemporary{
        {Platform::Folders::kFixedTemporaryTestVariable, m_runs.FixedTemporaryFolder().c_str()}};
    std::filesystem::create_directories(m_runs.FixedTemporaryFolder());
    const auto lock = Utils::Sync::SimpleNamedMutex::Create();
    ASSERT_TRUE(lock->CreateLocked(L"qel_lock"));

    TestSupport::ProgramRun& run = m_runs.Start(PrimaryArguments(), m_bundle);
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(run.ExitStatus(), 100);
    EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("ERROR | GENERAL | Internal error: Expected to be primary QEL"));
    EXPECT_FALSE(std::filesystem::exists(Socket()));
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return DelegationStatuses() == std::vector<int>{107}; }, kTimeout));
}

// A primary instance started again after a restart ("--session-id") finds
// the requests of the database and ends at once ("--only-self-install" where
// it is installed already), so they reach it while it shuts down: one child
// for the oldest that reads as a command line, the rest stored for that
// child. The child here ends the same way and hands on the oldest it
// collected; that one's child keeps running.
TEST_F(DelegationTest, RequestsAtShutdownGoToOneChildAndTheRestToTheDatabase)
{
    m_runs.Configuration().SetText("Settings/Deployment", "qelInstallDirectory", m_bundle.parent_path().string());
    const std::wstring config = L"--config=" + UTF8ToWide(m_runs.Server().HttpsUrl("/apps/app.json"));
    const auto message = [](const std::vector<std::wstring>& arguments, const std::string& sessionId) {
        Base::QelValue::List args;
        args.Append(Base::QelValue(L"/sender/CorvaneQEL.app/Contents/MacOS/CorvaneQEL"));
        for (const std::wstring& argument : arguments) {
            args.Append(Base::QelValue(argument));
        }
        return Delegation::BuildDelegationMessage(Base::QelValue(std::move(args)), L"", sessionId);
    };
    Base::QelValue::List database;
    database.Append(Base::QelValue(L"not a message"));
    database.Append(message({L"--no-ui", L"--only-self-install"}, "late-1"));
    database.Append(message({L"--no-ui", L"--disable-self-install", config}, "late-2"));
    database.Append(message({L"--no-ui", L"--disable-self-install", config}, "late-3"));
    const std::filesystem::path databaseFile = m_runs.DataFolder() / "CorvaneQELMemoryStorage.json";
    std::filesystem::create_directories(m_runs.DataFolder());
    TestSupport::WriteFileText(databaseFile, WideToUTF8(Base::WriteJson(database)));
    std::filesystem::permissions(
        databaseFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    TestSupport::ProgramRun& restarted =
        m_runs.Start({"--no-ui", "--only-self-install", "--session-id=restarted"}, m_bundle);
    ASSERT_TRUE(restarted.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(restarted.ExitStatus(), 3);

    // The child of the child started: it has the second message's session,
    // the first one's child as its parent, and nobody started one for the
    // third message.
    std::vector<Base::QelValue::Dict> started;
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return !(started = TestSupport::IngestedEvents(m_runs.Server(), L"started")).empty(); }, kTimeout))
        << m_runs.ProgramLog();
    const Base::QelValue::Dict* commandLine = started[0].FindDictByPath({L"payload", L"commandLineJson"});
    ASSERT_TRUE(commandLine);
    const std::wstring* sessionId = commandLine->FindString(L"session-id");
    ASSERT_TRUE(sessionId);
    EXPECT_EQ(*sessionId, L"late-2");
    EXPECT_TRUE(commandLine->FindInt(L"wait-for-parent"));
    EXPECT_FALSE(commandLine->FindString(L"parent-source"));
    EXPECT_TRUE(LogShows("INFO | GENERAL | QEL sessionId: late-2"));
    EXPECT_THAT(m_runs.ProgramLog(),
        AllOf(HasSubstr("INFO | GENERAL | Collecting delegation messages from database"),
            Not(HasSubstr("Failed to collect messages from database"))));
    EXPECT_FALSE(std::filesystem::exists(databaseFile));
    EXPECT_EQ(TestSupport::IngestedEvents(m_runs.Server(), L"started").size(), 1u);
}

// Second copies started with an application: the primary instance launches
// it, or with "--remove-app" removes it, and reports each request.
TEST_F(DelegationTest, SecondCopiesLaunchOrRemoveThroughThePrimary)
{
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    standIn.Trust(m_bundle);
    const std::string launched = standIn.AddManifest("launched");
    const std::string removed = standIn.AddManifest("removed");
    // The folder the program installs the application in.
    const fs::path removedFolder =
        m_runs.DataFolder() / "apps" / ("Stand-in_" + QEL::HashAppConfigUrl(UTF8ToWide(removed)));
    TestSupport::WriteFileTextInNewFolders(removedFolder / "config.json", "{}");
    TestSupport::ProgramRun& primary = m_runs.Start(PrimaryArguments(standIn.ManifestUrl()), m_bundle);
    ASSERT_TRUE(RuntimeStarted(standIn, standIn.ManifestUrl())) << m_runs.ProgramLog();

    TestSupport::ProgramRun& launcher = m_runs.Start({"--no-ui", "--config=" + launched}, m_bundle);
    ASSERT_TRUE(launcher.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(launcher.ExitStatus(), 1);
    EXPECT_TRUE(LogShows("Added app to load queue: " + launched + ", origin: DelegatedLaunch"));
    EXPECT_TRUE(RuntimeStarted(standIn, launched)) << m_runs.ProgramLog();

    TestSupport::ProgramRun& remover = m_runs.Start({"--no-ui", "--remove-app", "--config=" + removed}, m_bundle);
    ASSERT_TRUE(remover.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(remover.ExitStatus(), 1);
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !fs::exists(removedFolder); }, kTimeout)) << m_runs.ProgramLog();
    EXPECT_TRUE(LogShows("CorvaneApp::Remove()"));

    // Each copy's command line and session id, and whether it loaded.
    const std::string program = Platform::BundleExecutablePath(m_bundle.string());
    const std::vector<Base::QelValue::Dict> asked = AskedToDelegate(2);
    ASSERT_EQ(asked.size(), 2u);
    std::vector<std::wstring> sessionIds;
    for (const auto& [commandLine, loaded] : {std::pair{program + " --no-ui --config=" + launched, true},
             std::pair{program + " --no-ui --remove-app --config=" + removed, false}}) {
        const auto payload =
            std::find_if(asked.begin(), asked.end(), [&commandLine = commandLine](const Base::QelValue::Dict& event) {
                const std::wstring* args = event.FindString(L"args");
                return args && WideToUTF8(*args) == commandLine;
            });
        ASSERT_NE(payload, asked.end()) << commandLine;
        const std::wstring* sessionId = payload->FindString(L"sessionId");
        ASSERT_TRUE(sessionId && !sessionId->empty()) << commandLine;
        EXPECT_THAT(m_runs.ProgramLog(), HasSubstr("INFO | GENERAL | QEL sessionId: " + WideToUTF8(*sessionId)));
        EXPECT_EQ(payload->FindBool(L"appLoaded"), loaded) << commandLine;
        sessionIds.push_back(*sessionId);
    }
    EXPECT_NE(sessionIds[0], sessionIds[1]);
    // The primary instance runs on with its applications.
    EXPECT_TRUE(primary.IsRunning());
}

// A second copy hands its command line over while the primary instance
// downloads the runtime of its own application; that download then fails.
// The hand-over, received and waiting for the logic thread, is work left to
// do: the primary instance loads the second application instead of ending.
TEST_F(DelegationTest, AHandOverReceivedDuringALoadThatFailsIsHandled)
{
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    standIn.Trust(m_bundle);
    const std::string second = standIn.AddManifest("second");
    m_runs.Server().SetRuntimeFault("release", "held-short");
    TestSupport::ProgramRun& primary = m_runs.Start(PrimaryArguments(standIn.ManifestUrl()), m_bundle);
    ASSERT_TRUE(LogShows("VERBOSE | Downloading runtime from ")) << m_runs.ProgramLog();

    TestSupport::ProgramRun& handing = m_runs.Start({"--no-ui", "--config=" + second}, m_bundle);
    ASSERT_TRUE(handing.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(handing.ExitStatus(), 1);
    EXPECT_TRUE(LogShows("INFO | GENERAL | Delegated to the running process. Terminating"));
    ASSERT_TRUE(LogShows("MESSAGE_HANDLER | Received delegation message; it waits for the logic thread"))
        << m_runs.ProgramLog();

    // The held download ends short; the second application's download is
    // served whole.
    m_runs.Server().SetRuntimeFault("release", "");
    m_runs.Server().OpenRuntimeGate("release");
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] {
            return TestSupport::FindRuntime(TestSupport::ReadRuntimeRecord(standIn.RecordFile()), second) ||
                !primary.IsRunning();
        },
        kTimeout))
        << m_runs.ProgramLog();
    const std::string log = m_runs.ProgramLog();
    EXPECT_TRUE(primary.IsRunning()) << "exit status " << primary.ExitStatus().value_or(-1) << "\n" << log;
    EXPECT_THAT(log,
        AllOf(HasSubstr("VERBOSE | The runtime download ended early: "),
            HasSubstr("We've been asked to handle delegation message with the following arguments: "),
            HasSubstr("Added app to load queue: " + second + ", origin: DelegatedLaunch")));
    EXPECT_FALSE(TestSupport::FindRuntime(TestSupport::ReadRuntimeRecord(standIn.RecordFile()), standIn.ManifestUrl()));
    EXPECT_TRUE(primary.Signal(SIGTERM));
    EXPECT_TRUE(primary.WaitForExit(kRunTimeoutMs));
}

// Requests stored for a primary instance that restarts: each is handled from
// its first load on, whatever its topic; the unreadable one is skipped.
TEST_F(DelegationTest, StoredRequestsAreHandledAfterStartUp)
{
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    standIn.Trust(m_bundle);
    const std::string launched = standIn.AddManifest("launched");
    Base::QelValue::List args;
    args.Append(Base::QelValue(L"/sender/CorvaneQEL.app/Contents/MacOS/CorvaneQEL"));
    args.Append(Base::QelValue(L"--no-ui"));
    args.Append(Base::QelValue(L"--config=" + UTF8ToWide(launched)));
    Base::QelValue::List database;
    database.Append(Delegation::BuildDelegationMessage(Base::QelValue(std::move(args)), L"", "stored-1"));
    database.Append(Base::QelValue(L"not a message"));
    database.Append(
        Base::QelValue(L"{\"messageId\":\"m\",\"topic\":\"application\",\"payload\":{\"action\":\"tray-added\"}}"));
    const fs::path databaseFile = m_runs.DataFolder() / "CorvaneQELMemoryStorage.json";
    TestSupport::WriteFileTextInNewFolders(databaseFile, WideToUTF8(Base::WriteJson(database)));
    fs::permissions(databaseFile, fs::perms::owner_read | fs::perms::owner_write);

    std::vector<std::string> arguments = PrimaryArguments(standIn.ManifestUrl());
    arguments.push_back("--session-id=restarted");
    TestSupport::ProgramRun& primary = m_runs.Start(arguments, m_bundle);

    EXPECT_TRUE(RuntimeStarted(standIn, launched)) << m_runs.ProgramLog();
    EXPECT_TRUE(LogShows("Added app to load queue: " + launched + ", origin: DelegatedLaunch"));
    EXPECT_TRUE(LogShows("GENERAL | Failed to read command line from the delegation message"));
    // The first load hands them on from the storage, which skips the text
    // that does not read; the end of the start-up then finds none left.
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log,
        AllOf(HasSubstr("ERROR | DelegationMessageStorage | DelegationMessageStorageImpl::"
                        "HandleDelegationMessagesStoredInMemory:  failed to parse delegation message not a message: "),
            HasSubstr("DELEGATE_ACTION_HANDLER | Number of delegation messages in memory storage: 0\n")));
    EXPECT_THAT(log,
        AllOf(Not(HasSubstr("Number of delegation messages in memory storage: 3")),
            Not(HasSubstr("DELEGATE_ACTION_HANDLER | Processing valid delegation message: "))));

    const auto json = [](const Base::QelValue::Dict& payload) { return WideToUTF8(Base::WriteJson(payload)); };
    std::vector<std::string> asked;
    for (const Base::QelValue::Dict& payload : AskedToDelegate(2)) {
        asked.push_back(json(payload));
    }
    EXPECT_THAT(asked,
        testing::UnorderedElementsAre(
            json(Base::QelValue::Dict()
                     .Set(L"args",
                         L"/sender/CorvaneQEL.app/Contents/MacOS/CorvaneQEL --no-ui --config=" + UTF8ToWide(launched))
                     .Set(L"sessionId", L"stored-1")
                     .Set(L"appLoaded", true)),
            json(Base::QelValue::Dict().Set(L"args", L"").Set(L"sessionId", L"").Set(L"appLoaded", false))));
    EXPECT_TRUE(primary.IsRunning());
}

}  // namespace
