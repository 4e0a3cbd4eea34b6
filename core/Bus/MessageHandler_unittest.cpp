#include "Bus/MessageHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AssertRecorder.h"
#include "BusPeer.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "FileText.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "ScopedAppLogIds.h"
#include "ScopedChildProcesses.h"
#include "ScopedEnvironment.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "platform/Folders/Folders.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSecond = Base::TimeDelta::FromSeconds(1);
// Far longer than any exchange here takes.
constexpr auto kLong = Base::TimeDelta::FromSeconds(20);
// The time-out for sends that should end long before it, so that a wait for the time-out stands
// out from a prompt result.
constexpr auto kMinute = Base::TimeDelta::FromSeconds(60);

// What a dispatcher was given; shared so that it outlives the handler.
struct Dispatched {
    std::vector<std::pair<EndpointId, std::wstring>> messages;
    std::vector<std::pair<std::wstring, EndpointId>> systemMessages;
};

// Writes to the record without a lock: OnMessage is called on the logic thread, which is also the
// thread that reads the record.
class RecordingDispatcher : public IMessageDispatcher {
public:
    explicit RecordingDispatcher(std::shared_ptr<Dispatched> record) : m_record(std::move(record)) { }

    // The handler asks its dispatcher for no router, so null is enough here.
    MessageBus::MessageRouter* GetMessageRouter() override { return nullptr; }
    void OnMessage(const EndpointId& from, const std::wstring& message) override
    {
        m_record->messages.emplace_back(from, message);
    }
    void SendSystemTopicMessage(const std::wstring& action, const Base::QelValue::Dict&, const EndpointId& to) override
    {
        m_record->systemMessages.emplace_back(action, to);
    }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }

private:
    std::shared_ptr<Dispatched> m_record;
};

class MessageHandlerTest : public ::testing::Test {
protected:
    // Params leaves the mode at its default, STARTUP_MODE, so a test that expects dispatching has
    // to switch to NORMAL_MODE first.
    void SetUp() override { ASSERT_TRUE(m_handler->Initialize(Params(L"CorvaneQEL_Messaging"))); }

    void TearDown() override { m_handler->Destroy(); }

    // Each call makes a new dispatcher and registry, but the dispatchers of one test share one
    // record.
    MessageHandler::InitParams Params(const std::wstring& identifier)
    {
        MessageHandler::InitParams params;
        params.identifier = identifier;
        params.messageDispatcher = std::make_unique<RecordingDispatcher>(m_dispatched);
        params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
        return params;
    }

    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }
    std::string Address() const { return m_handler->GetEndpointId().Get(); }

    bool WaitForDispatched(std::size_t count)
    {
        // The loop has to run here, since messages are dispatched by tasks on this thread. The
        // condition is "at least", so a surplus message shows only in a later comparison.
        return TestSupport::RunLoopUntil([&] { return m_dispatched->messages.size() >= count; }, TestSupport::kTimeout);
    }

    // The order of the members matters: the folder exists before the variable names it, and both
    // come before the handler. Destruction runs in reverse, so the handler goes first, while its
    // log, storage and folder are still there.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    TestSupport::TestLog m_log;
    ScopedTestingFactory m_storage{DelegationMessageStorageFactory::GetInstance(), {}};
    std::shared_ptr<Dispatched> m_dispatched = std::make_shared<Dispatched>();
    std::unique_ptr<MessageHandler> m_handler = MessageHandler::Create();
};

TEST_F(MessageHandlerTest, ListensAtTheMessagingAddressAndRefusesTheSeparatorInItsName)
{
    EXPECT_EQ(Address(), PathOf("CorvaneQEL_Messaging"));
    EXPECT_EQ(GetMessagingEndpointId(), m_handler->GetEndpointId());

    TestSupport::AssertRecorder asserts;
    // This handler is refused before it makes a socket. Its dispatcher is there all the same,
    // because the parameters are stored before the name is checked, and the refusal is a logged
    // failure rather than an assertion.
    auto other = MessageHandler::Create();
    EXPECT_FALSE(other->Initialize(Params(L"a:S:b")));
    EXPECT_EQ(m_log.Count("VERBOSE | UnixMessageWrapper::Init: identfier a:S:bcontains forbidden separator :S:"), 1);
    EXPECT_NE(other->GetMessageDispatcher(), nullptr);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(MessageHandlerTest, SplitsIncomingDataAndDispatchesInOrder)
{
    m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    const EndpointId from(peer.Path());
    struct Case {
        // How the peer shapes the data: with "none" it puts its own path and the separator before
        // the body, with "no-separator" it sends the body just as given.
        std::string fault;
        std::string body;
        // Nothing dispatched when empty.
        std::optional<std::pair<EndpointId, std::wstring>> dispatched;
        std::string logged;
    };
    // ":S:" alone splits at position 0 into an empty sender and an empty body, which is still a
    // message. "a:S:b:S:c" splits at position 1, and the second separator stays in the body.
    const std::vector<Case> cases = {
        {"none", "{\"topic\":\"t\",\"text\":\"\xc3\xa9\"}",
            std::make_pair(from, L"{\"topic\":\"t\",\"text\":\"\u00e9\"}"), ""},
        {"none", "", std::make_pair(from, L""), ""},
        {"no-separator", ":S:", std::make_pair(EndpointId(), L""), ""},
        {"no-separator", "a:S:b:S:c", std::make_pair(EndpointId("a"), L"b:S:c"), ""},
        {"no-separator", "plain", std::nullopt,
            "MessageHandlerMac | MessageHandler received unexpected data without separator"},
        {"empty", "", std::nullopt, "MessageHandlerMac | MessageHandler received unexpected data without separator"},
        {"not-utf8", "x", std::nullopt, "MessageHandlerMac | MessageHandler received a message that is not UTF-8"},
    };
    std::vector<std::pair<EndpointId, std::wstring>> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault + " " + c.body);
        // Two cases expect the same log line, so the count from before the send is kept and
        // exactly one more is expected.
        const int logged = c.logged.empty() ? 0 : m_log.Count(c.logged);
        // The peer gets its confirmation for dropped data as well: it tells that the data was
        // received, not that it was accepted.
        EXPECT_EQ(peer.Command("send " + Address() + " " + c.fault + " " + c.body), "sent ok");
        if (c.dispatched) {
            expected.push_back(*c.dispatched);
            ASSERT_TRUE(WaitForDispatched(expected.size()));
        } else {
            EXPECT_TRUE(
                TestSupport::RunLoopUntil([&] { return m_log.Count(c.logged) == logged + 1; }, TestSupport::kTimeout));
        }
    }
    // Runs what may still be queued, so that a message dispatched in error would show up in the
    // comparison.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(m_dispatched->messages, expected);
}

TEST_F(MessageHandlerTest, ModesStoreDispatchOrDrop)
{
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    // Reads as a bus message, while "hello" and "bye" do not; outside NORMAL_MODE that alone
    // decides between storing and dropping.
    const std::string busMessage = "{\"topic\":\"delegate-action\",\"payload\":{\"args\":[]}}";
    const std::wstring wideBusMessage = UTF8ToWide(busMessage);
    struct Case {
        MessageHandler::Mode mode;
        std::string body;
        bool stored;
        bool dispatched;
        std::string logged;
    };
    // Each mode gets one bus message and one plain text. SHUTDOWN_MODE is expected to behave and
    // log just as STARTUP_MODE does.
    const std::vector<Case> cases = {
        {MessageHandler::STARTUP_MODE, busMessage, true, false,
            "MESSAGE_HANDLER | Storing delegation message: " + busMessage},
        {MessageHandler::STARTUP_MODE, "hello", false, false,
            "MESSAGE_HANDLER | MessageHandler received unexpected message in startup mode: hello"},
        {MessageHandler::NORMAL_MODE, busMessage, false, true, ""},
        {MessageHandler::NORMAL_MODE, "hello", false, true, ""},
        {MessageHandler::SHUTDOWN_MODE, busMessage, true, false,
            "MESSAGE_HANDLER | Storing delegation message: " + busMessage},
        {MessageHandler::SHUTDOWN_MODE, "bye", false, false,
            "MESSAGE_HANDLER | MessageHandler received unexpected message in startup mode: bye"},
    };
    DelegationMessageStorage* storage = DelegationMessageStorageFactory::GetForContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(ModeToString(c.mode) + " " + c.body);
        m_handler->SwitchToModeIfNeeded(c.mode);
        const int logged = c.logged.empty() ? 0 : m_log.Count(c.logged);
        // The record grows over the cases, so each one compares with the size it found.
        const std::size_t dispatched = m_dispatched->messages.size();
        EXPECT_EQ(peer.Command("send " + Address() + " none " + c.body), "sent ok");
        if (c.dispatched) {
            ASSERT_TRUE(WaitForDispatched(dispatched + 1));
            EXPECT_EQ(m_dispatched->messages.back().second, UTF8ToWide(c.body));
        } else {
            // The message was handled before "RESP" was sent.
            Platform::RunLoop::Current()->RunUntilIdle();
            EXPECT_EQ(m_dispatched->messages.size(), dispatched);
            EXPECT_EQ(m_log.Count(c.logged), logged + 1);
        }
        // Taking the messages also empties the storage, so the next case starts from nothing. In
        // NORMAL_MODE the empty result shows that a hand-over is dispatched and not stored as
        // well.
        EXPECT_EQ(storage->TakeDelegationMessages(),
            c.stored ? std::deque<std::wstring>{wideBusMessage} : std::deque<std::wstring>{});
    }
}

// A second instance's command line received in NORMAL_MODE waits for the
// logic thread, which holds no task of this test's until it runs its loop;
// other bus messages never count.
TEST_F(MessageHandlerTest, AHandOverWaitsUntilDispatched)
{
    m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    const std::string handOver = R"({"topic":"delegate-action","payload":{"args":["/p","--no-ui"]}})";
    const std::string other = R"({"messageId":"m","topic":"application","payload":{"action":"a"}})";
    // Both messages end up dispatched, but only the second has the topic that is counted, which
    // the single log line at the end confirms.
    for (const std::string& body : {other, handOver}) {
        EXPECT_EQ(peer.Command("send " + Address() + " none " + body), "sent ok");
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Sleeps instead of running the loop: the loop would dispatch the hand-over and so end the
    // very state this test looks for.
    while (!m_handler->HasHandOverWaiting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(m_handler->HasHandOverWaiting());
    ASSERT_TRUE(WaitForDispatched(2));
    // The count drops in the same task that calls the dispatcher, so it is down by the time the
    // loop tests its condition again.
    EXPECT_FALSE(m_handler->HasHandOverWaiting());
    EXPECT_EQ(m_log.Count("MESSAGE_HANDLER | Received delegation message; it waits for the logic thread"), 1);
}

TEST_F(MessageHandlerTest, ASwitchToTheSameModeChangesNothing)
{
    // The return value is the mode before the call. The second call gets back the mode it asked
    // for, which tells a caller that nothing changed.
    EXPECT_EQ(m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE), MessageHandler::STARTUP_MODE);
    EXPECT_EQ(m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE), MessageHandler::NORMAL_MODE);
    EXPECT_EQ(m_handler->SwitchToModeIfNeeded(MessageHandler::SHUTDOWN_MODE), MessageHandler::NORMAL_MODE);
    EXPECT_EQ(m_log.Count("MESSAGE_HANDLER | STARTUP_MODE -> NORMAL_MODE"), 1);
    EXPECT_EQ(m_log.Count("MESSAGE_HANDLER | NORMAL_MODE -> SHUTDOWN_MODE"), 1);
    // Three calls but two lines: a switch to the current mode logs nothing.
    EXPECT_EQ(m_log.Count(" -> "), 2);
}

TEST_F(MessageHandlerTest, SendsToThePeerAndFailsAtOnceWhereNobodyListens)
{
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    // The handler is still in STARTUP_MODE here; the mode governs what is received and does not
    // hold back sends.
    EXPECT_TRUE(m_handler->SendMessage(EndpointId(peer.Path()), L"{\"topic\":\"\u00e9\"}", kMinute).has_value());
    // The text on the wire is the sender's path, the separator and the body in UTF-8, where U+00E9
    // becomes the two bytes c3 a9.
    EXPECT_EQ(peer.NextMessage(), Address() + ":S:{\"topic\":\"\xc3\xa9\"}");

    // Well before its time-out, however slow the machine.
    const auto start = std::chrono::steady_clock::now();
    const util::VoidOrError result = m_handler->SendMessage(EndpointId(PathOf("nobody.sock")), L"{}", kMinute);
    // Half of the send's time-out: a send that waited for it would take 60 seconds and miss this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ASSERT_TRUE(result.has_error());
    EXPECT_EQ(result.get_error(), "IUnixSocket::Send() failed.");
}

TEST_F(MessageHandlerTest, ASlowReceiverDelaysNoSendToAnother)
{
    // The slow peer tells of the message, then holds its answer far longer
    // than the test runs.
    std::optional<TestSupport::BusPeer> slow(
        std::in_place, PathOf("slow.sock"), std::vector<std::string>{"--reply", "late", "--delay", "600000"});
    TestSupport::BusPeer prompt(PathOf("prompt.sock"), {"--quiet"});
    ASSERT_TRUE(slow->IsReady());
    ASSERT_TRUE(prompt.IsReady());
    // Runs on a thread of its own, because SendMessage blocks until the peer answers or the send
    // fails.
    auto slowSend = std::async(std::launch::async,
        [&] { return m_handler->SendMessage(EndpointId(slow->Path()), L"slow", kMinute).has_value(); });
    // Once the peer has the message, the slow send holds its receiver's turn and its share of the
    // socket lock, so the sends below really run beside it.
    ASSERT_EQ(slow->NextMessage(60s), Address() + ":S:slow");

    // The send to the slow peer waits for its answer; the prompt peer's
    // sends go through meanwhile.
    for (int sent = 0; sent < 5; ++sent) {
        EXPECT_TRUE(m_handler->SendMessage(EndpointId(prompt.Path()), L"prompt", kLong).has_value()) << sent;
    }
    // A wait of zero only asks for the state. The slow send is still pending, so the five sends
    // finished during it and not after it.
    EXPECT_EQ(slowSend.wait_for(0s), std::future_status::timeout);
    // The slow peer ends without an answer.
    slow.reset();
    // Also waits for the send to end and give up its share of the socket lock, which Destroy in
    // TearDown needs for itself alone.
    EXPECT_FALSE(slowSend.get());
}

TEST_F(MessageHandlerTest, EachThreadsMessagesToOneReceiverArriveInItsOrder)
{
    // The scripted stand-in records each message before it confirms it.
    const std::filesystem::path record = m_folder.Path() / "record";
    const std::filesystem::path script = m_folder.Path() / "script";
    const std::string receiver = PathOf("recorded.sock");
    // One command a line: where to write the record, then the socket to listen on.
    TestSupport::WriteFileText(script, "record " + record.string() + "\nlisten " + receiver + "\n");
    TestSupport::ScopedChildProcesses children;
    {
        // The variable is set only while the child is started, so the slow peer made further down
        // does not inherit the script.
        const TestSupport::ScopedEnvironment environment({{TestSupport::kRuntimeScriptVariable, script.c_str()}});
        ASSERT_NE(children.Start(TestSupport::BusPeer::Program()), nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kTimeout;
    // Sends fail until the child listens, so the probe is repeated. The one that gets through is
    // recorded too and is counted below.
    while (m_handler->SendMessage(EndpointId(receiver), L"probe", kSecond).has_error()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(10ms);
    }
    TestSupport::BusPeer slow(PathOf("slow.sock"), {"--quiet", "--reply", "late", "--delay", "50"});
    ASSERT_TRUE(slow.IsReady());

    // Each thread also sends to the slow peer now and then.
    constexpr int kThreads = 3;
    // With 20 messages a thread, i runs from 0 to 19, and the slow peer gets those with i = 0, 5,
    // 10 and 15: four from each thread, twelve in all.
    constexpr int kMessages = 20;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i) {
                // Names the thread and the position, such as "t1-7", so that the order can be
                // checked from the record alone.
                const std::wstring text = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                EXPECT_TRUE(m_handler->SendMessage(EndpointId(receiver), text, kLong).has_value());
                if (i % 5 == 0) {
                    EXPECT_TRUE(m_handler->SendMessage(EndpointId(slow.Path()), text, kLong).has_value());
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        // The senders use the locals of this test by reference, so they have to end before it goes
        // on.
        sender.join();
    }
    const auto recorded = TestSupport::ReadRuntimeRecord(record);
    ASSERT_EQ(recorded.size(), 1u);
    const std::vector<std::string>& received = recorded.begin()->second.received;
    // 3 * 20 messages and the one probe make 61.
    ASSERT_EQ(received.size(), kThreads * kMessages + 1u);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        std::vector<std::string> expected;
        std::vector<std::string> fromThread;
        // For thread 1 this is the handler's address followed by ":S:t1-". The probe matches no
        // thread's prefix and so drops out.
        const std::string prefix = Address() + ":S:t" + std::to_string(t) + "-";
        for (int i = 0; i < kMessages; ++i) {
            expected.push_back(prefix + std::to_string(i));
        }
        // The threads' messages may mix in any way, since order is kept only within one thread.
        // copy_if keeps the order of arrival, so comparing the picked messages with 0 to 19 checks
        // exactly that.
        std::copy_if(received.begin(), received.end(), std::back_inserter(fromThread),
            [&](const std::string& message) { return message.starts_with(prefix); });
        EXPECT_EQ(fromThread, expected);
    }
}

TEST_F(MessageHandlerTest, SixtyFourSendersAtOnceAreAllConfirmedAndDispatched)
{
    m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    // The number in the answer is that of the confirmed sends; dispatching them still needs the
    // loop to run, which the next line does.
    EXPECT_EQ(peer.Command("burst " + Address() + " 64 message-"), "burst 64");
    ASSERT_TRUE(WaitForDispatched(64));
    // A set, because senders that run at once have no fixed order. 64 different texts mean that no
    // message came twice in the place of another.
    std::set<std::wstring> messages;
    for (const auto& [from, message] : m_dispatched->messages) {
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), 64u);
}

TEST_F(MessageHandlerTest, AGoneHandlersTasksAreDropped)
{
    m_handler->SwitchToModeIfNeeded(MessageHandler::NORMAL_MODE);
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    // Leaves a dispatch task in the queue, since the loop does not run before the handler is gone.
    EXPECT_EQ(peer.Command("send " + Address() + " none {}"), "sent ok");
    int ran = 0;
    // A second kind of leftover: a task posted directly instead of one made from a received
    // message.
    m_handler->PostTaskOnMainThread([&] { ++ran; });
    m_handler->Destroy();
    m_handler.reset();
    // Runs both leftover tasks. Each finds the handler's m_alive expired and returns without
    // touching the handler or the callable.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(m_dispatched->messages.empty());
    // TearDown calls Destroy through this pointer, so it must not stay empty. A handler that was
    // never initialized has no socket, and its Destroy does nothing.
    m_handler = MessageHandler::Create();
}

TEST_F(MessageHandlerTest, TasksRunOnTheLogicThreadInOrderAndSurviveAThrowingOne)
{
    std::vector<int> order;
    m_handler->PostTaskOnMainThread([&] { order.push_back(1); });
    // Stands between the two others, so that the second number appears only if the exception did
    // not stop the tasks after it.
    m_handler->PostTaskOnMainThread([] { throw std::runtime_error("broken task"); });
    m_handler->RunFunctionOnMainThread(std::make_unique<std::function<void()>>([&] { order.push_back(2); }));
    TestSupport::AssertRecorder asserts;
    // A null callable is reported as an assertion and posts nothing, so the order below still has
    // two entries.
    m_handler->RunFunctionOnMainThread(nullptr);
    EXPECT_FALSE(m_handler->IsMessageHandleAlive());
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return order.size() == 2; }, TestSupport::kTimeout));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(m_log.Count("MESSAGE_HANDLER | A message handler task failed with an exception: broken task"), 1);
    // The tasks ran while the recorder was in place, so two reports also show that the exception
    // was logged and not asserted.
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "fun");
    EXPECT_EQ(asserts.Reports()[1].expression, "false");
    EXPECT_EQ(asserts.Reports()[1].message, L"Not implemented");
}

TEST_F(MessageHandlerTest, BroadcastReachesEachRuntimeOnceWithTheApplicationsLogPrefix)
{
    // One application has a log id, one an empty id, and the third, c.test, is not listed.
    TestSupport::ScopedAppLogIds logIds({{L"https://a.test/app.json", L"100001"}, {L"https://b.test/app.json", L""}});
    MessageBus::EndpointIdRegistry* registry = m_handler->GetEndpointIdRegistry();
    // The first two applications share a runtime, so three registrations make two endpoints.
    registry->Set(L"https://a.test/app.json", EndpointId("/tmp/runtime-1"));
    registry->Set(L"https://b.test/app.json", EndpointId("/tmp/runtime-1"));
    registry->Set(L"https://c.test/app.json", EndpointId("/tmp/runtime-2"));
    m_handler->BroadcastEventToApps(L"some-event", {});
    EXPECT_EQ(m_dispatched->systemMessages,
        (std::vector<std::pair<std::wstring, EndpointId>>{
            {L"some-event", EndpointId("/tmp/runtime-1")}, {L"some-event", EndpointId("/tmp/runtime-2")}}));
    // The shared endpoint is served under the first application's name and log id; b.test is
    // skipped as already served and has no line of its own.
    EXPECT_EQ(
        m_log.Count("VERBOSE | 100001 | Broadcasting message to /tmp/runtime-1 for app: https://a.test/app.json"), 1);
    // Without a log id there is no prefix, and the text follows the category directly.
    EXPECT_EQ(m_log.Count("VERBOSE | Broadcasting message to /tmp/runtime-2 for app: https://c.test/app.json"), 1);
    EXPECT_EQ(m_log.Count("Broadcasting message to"), 2);
}

}  // namespace
