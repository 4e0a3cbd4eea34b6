/*
 * Runs the start-up hand-over against real helper processes. A helper started by StartPrimary
 * holds the lock and listens, then the service is made in the test process, given a command line
 * and started. The outcome is read from the service's status and lock state, from the log, and
 * from the file the helper writes. The helper must be ready before the service is made, because
 * the constructor tries the lock only once. The install case instead makes the service inside a
 * helper, whose own command line decides whether the lock is tried.
 */
#include "Services/DelegateService.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Config/MasterConfig.h"
#include "FileText.h"
#include "ProgramCopies.h"
#include "ScopedChildProcesses.h"
#include "ScopedEnvironment.h"
#include "Services/QELProcessUtilMac.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "UnusedDispatcher.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "platform/Folders/Folders.h"

namespace QEL::Service {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Put in front of every command line by SetInfo, so it is also the first entry of "args" in the
// text the primary stores.
constexpr const wchar_t* kProgram = L"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL";
// How long a helper process may take to get ready or to end; on a loaded
// machine its start alone can take several seconds.
constexpr auto kHelperTimeout = 60s;

class DelegateServiceTest : public ::testing::Test {
protected:
    DelegateServiceTest() { m_config.Init(); }

    std::filesystem::path Output() const { return m_folder.Path() / "stored.txt"; }

    // The primary instance, ready once it listens (its socket file is there
    // before it listens).
    Platform::ChildProcess* StartPrimary(
        const std::filesystem::path& executable = DELEGATION_HELPER, std::optional<int> lifetimeMs = std::nullopt)
    {
        // StartPrimary(DELEGATION_HELPER, 250) starts the helper with "primary", the path of
        // stored.txt and "250"; without a lifetime the third argument is left out.
        std::vector<std::string> arguments{"primary", Output().string()};
        if (lifetimeMs) {
            arguments.push_back(std::to_string(*lifetimeMs));
        }
        Platform::ChildProcess* primary = m_processes.Start(executable, arguments);
        const auto socket = std::filesystem::path(Platform::Folders::FixedTemporary()) / "CorvaneQEL_Messaging";
        const std::filesystem::path listening = Output().string() + ".listening";
        const auto deadline = Clock::now() + kHelperTimeout;
        // A null process ends the loop at once. The expectations below then fail and null is
        // returned, which is why callers assert on the result.
        while (primary && !std::filesystem::exists(listening) && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // ASSERT_TRUE would not compile here, as it can only return from a function without a
        // result.
        EXPECT_TRUE(std::filesystem::exists(listening));
        EXPECT_TRUE(std::filesystem::exists(socket));
        return primary;
    }

    // The service as the program makes it, with short waits.
    std::shared_ptr<DelegateService> MakeService(std::function<EndpointId()> target = GetMessagingEndpointId)
    {
        DelegateService::CreateParams params;
        params.namedMutex = Utils::Sync::SimpleNamedMutex::Create();
        params.messageHandler = MessageHandler::Create();
        params.delegationTargetEndpointIdGetter = std::move(target);
        params.processUtil = std::make_unique<QELProcessUtilMac>();
        params.masterConfig = &m_config;
        params.messageDispatcherMaker = [](MessageHandler&) {
            return std::make_unique<TestSupport::UnusedDispatcher>();
        };
        // A listener confirms at once; this only bounds a lost exchange.
        params.sendTimeout = Base::TimeDelta::FromSeconds(20);
        // Short enough for quick tests, yet long enough for the retry test to measure.
        params.pauseBetweenAttempts = Base::TimeDelta::FromMilliseconds(kPauseMs);
        // Bounds the wait after a forced takeover; when the holder lives on, the service gives up
        // the lock after this time.
        params.lockWait = Base::TimeDelta::FromMilliseconds(500);
        return std::make_shared<DelegateService>(std::move(params));
    }

    static void SetInfo(DelegateService& service, std::vector<std::wstring> arguments)
    {
        // A command line starts with the program itself, so the switches under test must begin at
        // index 1.
        arguments.insert(arguments.begin(), kProgram);
        // "src" and "session-1" come back as parentSource and sessionId in the stored text.
        service.SetDelegationInfo(CommandLineInfo(Base::CommandLine(arguments), L"src"), "session-1", false);
    }

    // Whether the messages hold each text, in this order.
    bool LoggedInOrder(const std::vector<std::string>& texts) const
    {
        const std::vector<std::string> messages = m_log.Messages();
        auto at = messages.begin();
        for (const std::string& text : texts) {
            // Each search starts where the last match ended, so unrelated messages may lie between
            // two texts but a text logged too early is not found.
            at = std::find_if(at, messages.end(), [&](const std::string& m) { return m.find(text) != m.npos; });
            if (at == messages.end()) {
                return false;
            }
            // Steps past the match, so that one message cannot satisfy two texts in a row.
            ++at;
        }
        return true;
    }

    static constexpr int kPauseMs = 200;

    TestSupport::TempFolder m_folder;
    // Must follow m_folder, whose path it uses. The helper's socket is looked for under the fixed
    // temporary folder, so this keeps the tests' socket in their own folder.
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    TestSupport::ProgramCopies m_copies;
    TestSupport::TestLog m_log;
    MasterConfig m_config;
    // Declared last and so destroyed first: the child processes are dealt with while the folder,
    // the environment and the program copies still exist.
    TestSupport::ScopedChildProcesses m_processes;
};

TEST_F(DelegateServiceTest, PrimaryStoresTheTextASecondCopySends)
{
    ASSERT_TRUE(StartPrimary());
    auto service = MakeService();
    EXPECT_FALSE(service->IsPrimary());
    SetInfo(*service, {L"--config=http://h/app.json"});
    service->Start();
    EXPECT_EQ(service->GetStatus(), StatusCode::Delegated);
    EXPECT_FALSE(service->IsPrimary());
    EXPECT_TRUE(LoggedInOrder({"DELEGATE_SERVICE | Mutex acquire result: 0", "DELEGATE_SERVICE | No parent ID",
        "DELEGATE_SERVICE | Delegating", "VERBOSE | Delegation attempt #1"}));
    // The first attempt got through, so none of the configured retries was used.
    EXPECT_EQ(m_log.Count("Delegation attempt #"), 1);

    // The file is written by another process, so its text need not be there yet when Start
    // returns.
    const auto deadline = Clock::now() + kHelperTimeout;
    while (TestSupport::ReadFileText(Output()).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(TestSupport::ReadFileText(Output()),
        "{\"payload\":{\"args\":[\"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL\","
        "\"--config=http://h/app.json\"],\"parentSource\":\"src\",\"sessionId\":\"session-1\"},"
        "\"topic\":\"delegate-action\"}\n");
}

TEST_F(DelegateServiceTest, NoListenerThreeAttemptsThenTakeoverWithoutTheLockOfANonCopy)
{
    // Two retries make 2 + 1 = 3 attempts.
    m_config.SetNumberOfDelegationRetries(2);
    Platform::ChildProcess* primary = StartPrimary();
    ASSERT_TRUE(primary);
    // Nothing creates this path, so each attempt fails although a primary instance is running and
    // listening elsewhere.
    const std::string nobodyListens = (m_folder.Path() / "nobody-listens").string();
    auto service = MakeService([&] { return EndpointId(nobodyListens); });
    SetInfo(*service, {});

    const auto start = Clock::now();
    service->Start();
    // A pause follows each failed attempt, the last one included: 3 x 200 ms gives at least 600
    // ms.
    EXPECT_GE(Clock::now() - start, 3 * std::chrono::milliseconds(kPauseMs));
    // The status records that the takeover was carried out, not that the lock was won; IsPrimary
    // below is still false.
    EXPECT_EQ(service->GetStatus(), StatusCode::ForcefullyAcquiredPrimaryOwnership);
    EXPECT_TRUE(LoggedInOrder({"Delegation attempt #1", "Delegation attempt #2", "Delegation attempt #3",
        "GENERAL | Delegation failed, killing other QELs and taking ownership."}));
    EXPECT_EQ(m_log.Count("Delegation attempt #"), 3);
    // The lock holder is no copy of the program: it lives on with the lock.
    EXPECT_TRUE(primary->IsRunning());
    EXPECT_FALSE(service->IsPrimary());
}

TEST_F(DelegateServiceTest, TakeoverEndsACopyHoldingTheLock)
{
    m_config.SetNumberOfDelegationRetries(0);
    // The same helper, run from a bundle with the program's name, counts as a copy of the program
    // and may be ended, unlike the plain helper in the test above.
    Platform::ChildProcess* copy = StartPrimary(m_copies.MakeBundle("CorvaneQEL", DELEGATION_HELPER));
    ASSERT_TRUE(copy);
    // A default endpoint is rejected as a target, so the single attempt (0 retries + 1) fails and
    // logs one line.
    auto service = MakeService([] { return EndpointId(); });
    EXPECT_FALSE(service->IsPrimary());
    SetInfo(*service, {});
    service->Start();
    EXPECT_EQ(m_log.Count("DelegateService | Got an invalid target endpoint ID for delegation"), 1);
    EXPECT_EQ(service->GetStatus(), StatusCode::ForcefullyAcquiredPrimaryOwnership);
    EXPECT_FALSE(copy->IsRunning());
    // Ending the copy freed the lock, so the wait after the takeover gets it; IsPrimary was false
    // before Start.
    EXPECT_TRUE(service->IsPrimary());
}

TEST_F(DelegateServiceTest, ChildWaitsForItsParentThenTakesTheLock)
{
    // The lifetime makes this parent end by itself, which frees the lock that the service could
    // not get when it was made.
    Platform::ChildProcess* parent = StartPrimary(DELEGATION_HELPER, 250);
    ASSERT_TRUE(parent);
    auto service = MakeService();
    EXPECT_FALSE(service->IsPrimary());
    SetInfo(*service, {L"--wait-for-parent=" + std::to_wstring(parent->Pid())});
    service->Start();
    EXPECT_EQ(service->GetStatus(), StatusCode::StartedAsChildProcess);
    EXPECT_TRUE(service->IsPrimary());
    EXPECT_TRUE(LoggedInOrder({"DELEGATE_SERVICE | Parent ID: " + std::to_string(parent->Pid()),
        "DELEGATE_SERVICE | Is secondary QEL", "VERBOSE | Waiting for our parent process to close",
        "VERBOSE | Acquiring mutex", "VERBOSE | Mutex acquired OK", "DELEGATE_SERVICE | Acquired mutex"}));
    // With the lock in hand after the wait, the child skips the hand-over altogether.
    EXPECT_EQ(m_log.Count("Delegating"), 0);
}

TEST_F(DelegateServiceTest, InstallApplicationProcessTakesNoLock)
{
    const std::filesystem::path log = m_folder.Path() / "construct.log";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        int acquireLines;
    };
    // With no switch the lock is tried once, giving one result line. Both spellings of the switch,
    // joined by "=" or followed by a separate argument, must prevent the attempt, giving none.
    const Case cases[] = {
        {{}, 0, 1},
        {{"--install-application=/Users/u/Downloads/App.app"}, 1, 0},
        {{"--install-application", "/Users/u/Downloads/App.app"}, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"construct", log.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Platform::ChildProcess* process = m_processes.Start(DELEGATION_HELPER, arguments);
        ASSERT_TRUE(process);
        // The exit status and the complete log can be relied on only once the process has ended.
        ASSERT_TRUE(process->WaitForExit(static_cast<int>(std::chrono::milliseconds(kHelperTimeout).count())));
        EXPECT_EQ(process->ExitStatus(), c.status);
        // The cases share one log path, so the counts hold only if each helper run starts the file
        // afresh.
        const std::string text = TestSupport::ReadFileText(log);
        int lines = 0;
        // Searching on from at + 1 skips the occurrence just counted; otherwise the loop would
        // find it for ever.
        for (auto at = text.find("Mutex acquire result: "); at != text.npos;
             at = text.find("Mutex acquire result: ", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, c.acquireLines) << text;
    }
}

}  // namespace
}  // namespace QEL::Service
