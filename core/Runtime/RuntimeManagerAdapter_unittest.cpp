// Install requests completed through the logic thread's task queue (a real
// message handler), each once, with the outcome of the scripted manager.

#include "Runtime/RuntimeManagerAdapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "Bus/MessageHandler.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "ScopedEnvironment.h"
#include "ScopedRuntimesFolder.h"
#include "ScriptedRuntimeManager.h"
#include "TempFolder.h"
#include "UnusedDispatcher.h"
#include "platform/Folders/Folders.h"
#include "platform/RunLoop/RunLoop.h"

namespace QEL {
namespace {

using Outcome = TestSupport::ScriptedRuntimeManager::InstallOutcome;

// Runs the adapter against a scripted manager and a real message handler. Tests turn the run loop
// by hand, which lets them look at m_outcomes both before and after the posted completions run.
class RuntimeManagerAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageHandler::InitParams params;
        params.identifier = L"adapter";
        params.messageDispatcher = std::make_unique<TestSupport::UnusedDispatcher>();
        params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
        ASSERT_TRUE(m_handler->Initialize(std::move(params)));
    }
    // Runs before the members are destroyed, so the handler is shut down while m_outcomes, which
    // recorded completions write to, still exists.
    void TearDown() override { m_handler->Destroy(); }

    // A completion that writes its outcome, tagged, to m_outcomes.
    RuntimeManagerAdapter::CompletionFunction Record(const std::wstring& tag)
    {
        // Captures the fixture by pointer, so a posted completion must run, or be dropped, before
        // the fixture goes.
        return [this, tag](RuntimeManagerAdapter::InstallRuntimeResult result) {
            if (result.has_value()) {
                m_outcomes.push_back(
                    tag + L" installed " + result->version.ToString() + L" at " + result->path.AsWString());
            } else {
                m_outcomes.push_back(tag + L" failed: " + result.get_error().errorMessage +
                    (result.get_error().userDidCancel ? L" (cancelled)" : L""));
            }
        };
    }

    // Declared first because the next member takes its path; members are destroyed in reverse, so
    // the folder also outlives that setting.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    ScopedTestingFactory m_storage{DelegationMessageStorageFactory::GetInstance(), {}};
    TestSupport::ScopedRuntimesFolder m_runtimes{"/runtimes"};
    std::unique_ptr<MessageHandler> m_handler = MessageHandler::Create();
    std::shared_ptr<TestSupport::ScriptedRuntimeManager> m_manager =
        std::make_shared<TestSupport::ScriptedRuntimeManager>();
    std::vector<std::wstring> m_outcomes;
};

TEST_F(RuntimeManagerAdapterTest, EachRequestIsCompletedOnceOnTheLogicThread)
{
    const Version version(L"1.2.3.4");
    const struct {
        const char* name;
        Outcome outcome;
        std::wstring expected;
    } cases[] = {
        {"installed", Outcome::Succeed, L"one installed 1.2.3.4 at /runtimes/1.2.3.4"},
        {"failed", Outcome::Fail, L"one failed: Failed to download runtime"},
        {"cancelled", Outcome::Cancel, L"one failed: Failed to download runtime (cancelled)"},
    };
    // Each case gets a fresh adapter with an empty callback map; the manager is shared and only
    // its scripted outcome changes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        m_manager->installOutcome = c.outcome;
        TestSupport::AssertRecorder asserts;
        const auto adapter = std::make_shared<RuntimeManagerAdapter>(m_manager, m_handler.get());
        adapter->Init();
        adapter->InstallRuntime(L"https://assets.test/", version, Record(L"one"));
        // Install has already answered by now, yet nothing is recorded: the completion is only a
        // posted task until the run loop turns.
        EXPECT_TRUE(m_outcomes.empty());
        Platform::RunLoop::Current()->RunUntilIdle();
        // In the cancelled case the tag "one", " failed: ", the manager's message and the "
        // (cancelled)" suffix chosen by userDidCancel make up the one expected string.
        EXPECT_EQ(m_outcomes, std::vector<std::wstring>{c.expected});
        EXPECT_TRUE(asserts.Reports().empty());
    }
}

// Holds several requests open at once, then delivers the failure by hand to see who is completed
// and in what order.
TEST_F(RuntimeManagerAdapterTest, WaitingRequestsShareOneCompletionInRequestOrder)
{
    // With this outcome Install answers without success and without a report, so the requests stay
    // in the map until the test calls the observer method itself.
    m_manager->installOutcome = Outcome::Unreported;
    const auto adapter = std::make_shared<RuntimeManagerAdapter>(m_manager, m_handler.get());
    const Version version(L"1.2.3.4");
    adapter->InstallRuntime(L"https://assets.test/", version, Record(L"first"));
    adapter->InstallRuntime(L"https://assets.test/", version, Record(L"second"));
    adapter->InstallRuntime(L"https://assets.test/", Version(L"5.6.7.8"), Record(L"other"));
    EXPECT_EQ(
        m_manager->calls, (std::vector<std::wstring>{L"install 1.2.3.4", L"install 1.2.3.4", L"install 5.6.7.8"}));
    // Progress is answered with Success and completes nothing, as the empty m_outcomes shows after
    // the run loop has turned.
    EXPECT_EQ(adapter->OnRuntimeInstallProgress(10, 20), StatusCode::Success);
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_TRUE(m_outcomes.empty());

    adapter->OnRuntimeInstallComplete(version, false, false, Base::FilePath(), L"no space");
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(m_outcomes, (std::vector<std::wstring>{L"first failed: no space", L"second failed: no space"}));

    // Nobody waits for the version any more.
    TestSupport::AssertRecorder asserts;
    // The first report erased the entry, so this one finds none: the outcomes stay at two and the
    // only trace is one assertion.
    adapter->OnRuntimeInstallComplete(version, false, false, Base::FilePath(), L"again");
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(m_outcomes.size(), 2u);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_callbackMap.count(version)");
}

TEST_F(RuntimeManagerAdapterTest, AManagerAndATaskQueueAreRequired)
{
    TestSupport::AssertRecorder asserts;
    // A stack object is enough here because InstallRuntime, which needs shared ownership, is not
    // called. The recorder lets the constructor go on after the first assertion, so both reports
    // are seen in the order of the checks.
    RuntimeManagerAdapter adapter(nullptr, nullptr);
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_runtimeManager");
    EXPECT_EQ(asserts.Reports()[1].expression, "m_taskQueue");
}

}  // namespace
}  // namespace QEL
