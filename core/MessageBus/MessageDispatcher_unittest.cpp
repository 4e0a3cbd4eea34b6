/*
 * Drives the message dispatcher by sending JSON text through a test bus, then compares the replies
 * received and the lines logged. The tests follow a message's path: the router gets the first
 * offer, then come the checks and the choice by topic, and within the application topic the action
 * decides the answer. Other tests call the dispatcher or the topic delegates directly, to see what
 * they send or return without an incoming request. The log grows through a test, so checks on
 * single messages compare with a count or size taken before the send.
 */
#include "MessageBus/MessageDispatcher.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "AppObjectHost.h"
#include "LogicThreadDeath.h"
#include "Runtime/AppRelauncherFactory.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace {

using TestSupport::TopicBus;

// The host is declared before the bus because the bus is built from its address, and so it is also
// destroyed after the bus.
class MessageDispatcherTest : public ::testing::Test {
protected:
    TestSupport::AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(MessageDispatcherTest, OffersToTheRouterTwiceThenChecksAndDispatchesByExactTopic)
{
    std::vector<std::wstring> routed;
    // The handler notes the id of each message the route took, so an empty list means that the
    // router served none.
    m_bus.Router().AddRouteByMessageTopic(
        L"routed", [&](MessageBus::ToQelMessage message) { routed.push_back(message.GetId()); });
    const std::string peer = m_bus.PeerEndpoint().Get();
    struct Case {
        std::string text;
        std::vector<std::wstring> routed;
        // Lines logged once each for the message.
        std::vector<std::string> logged;
        // Whether the message gets far enough for the general incoming line.
        bool incomingLine;
    };
    // The first two cases differ in the messageId: without one, the router serves the text as a
    // delegation message and the handler sees the id DummyDelegationID. The next three pass the
    // general checks, so the incoming line is logged even where a field is missing or the topic is
    // unknown; cleanup needs no messageId. Topics are matched by exact case, which makes
    // Application unknown. The last six are refused before that line, among them a system message
    // without an id and an application message whose id is null.
    const std::vector<Case> cases = {
        {R"({"messageId":"m1","topic":"routed","payload":{"action":"a"}})", {L"m1"},
            {"GENERAL | MessageDispatcher::OnMessage(): Message served by router: " + peer + " [>routed/a:m1]"}, false},
        {R"({"topic":"routed","payload":{}})", {L"DummyDelegationID"},
            {"GENERAL | MessageDispatcher::OnMessage(): Delegation message served by router: " + peer +
                " [>routed/UNKNOWN_ACTION:DummyDelegationID]"},
            false},
        {R"({"messageId":"m2","topic":"application-event","payload":{"type":"ready"}})", {},
            {"VERBOSE | Validation failed: Required field 'runtimeVersion' missing"}, true},
        {R"({"topic":"cleanup","payload":{}})", {}, {"GENERAL | Validation failed: Required field 'folders' missing"},
            true},
        {R"({"messageId":"m3","topic":"Application","payload":{}})", {}, {"VERBOSE | Unknown topic: Application"},
            true},
        {R"({"topic":"system","payload":{}})", {},
            {"VERBOSE | Validation failed: Message does not contain a valid 'messageId' field: "}, false},
        {R"({"messageId":null,"topic":"application","payload":{}})", {},
            {"VERBOSE | Validation failed: Message does not contain a valid 'messageId' field: "}, false},
        {R"({"topic":"app-assets","payload":{}})", {},
            {"VERBOSE | Validation failed: Message does not contain a valid 'messageId' field: "}, false},
        {R"({"messageId":"m4","topic":"t","payload":[1]})", {}, {"VERBOSE | Validation failed: "}, false},
        {R"({"messageId":5,"topic":"t","payload":{}})", {}, {"VERBOSE | Validation failed: "}, false},
        {"not json", {}, {"VERBOSE | Unable to parse incoming message: "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        routed.clear();
        // Several cases expect the same text in the log, so each is measured as a rise over the
        // count before its send.
        const int incoming = m_bus.Log().Count("VERBOSE | Incoming Message from " + peer);
        std::vector<int> before;
        for (const std::string& line : c.logged) {
            before.push_back(m_bus.Log().Count(line));
        }
        ASSERT_TRUE(m_bus.Send(c.text));
        EXPECT_EQ(routed, c.routed);
        // The rise must be exactly one, so a line written twice fails as well as one left out.
        for (std::size_t i = 0; i < c.logged.size(); ++i) {
            EXPECT_EQ(m_bus.Log().Count(c.logged[i]), before[i] + 1) << c.logged[i];
        }
        EXPECT_EQ(m_bus.Log().Count("VERBOSE | Incoming Message from " + peer), incoming + (c.incomingLine ? 1 : 0));
    }
    // No case is answered, neither the routed messages nor the refused ones.
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

// A refused message is logged whole as JSON only up to the log's bound for
// outside text: the sender chose what it holds.
TEST_F(MessageDispatcherTest, ARefusedMessageIsLoggedCut)
{
    // The text must be longer than Log::kMaxOutsideTextBytes, or nothing would be cut; 1 << 20
    // gives 1,048,576 characters.
    const std::string large(1 << 20, 'x');
    struct Case {
        std::string text;
        // The start of the message's own refusal record.
        std::string refusal;
    };
    // The large text sits once in an extra field and once inside the payload. Both messages are
    // valid JSON, so they are refused by a check on their fields and not by the parser.
    const std::vector<Case> cases = {
        {R"({"messageId":"m","topic":"t","payload":[1],"extra":")" + large + R"("})",
            "Validation failed: Type mismatch for field 'payload'"},
        {R"({"topic":"system","payload":{"data":")" + large + R"("}})",
            "Validation failed: Message does not contain a valid 'messageId' field: "},
    };
    const std::string mark = "[...cut: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Only what this message added to the log counts.
        const std::size_t before = m_bus.Log().Contents().size();
        ASSERT_TRUE(m_bus.Send(c.text));
        const std::string added = m_bus.Log().Contents().substr(before);
        const std::size_t refusal = added.find(c.refusal);
        ASSERT_NE(refusal, std::string::npos) << added.substr(0, 300);
        // The record runs to the next record's header.
        static const std::regex header(R"(\n\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d \| )");
        std::smatch next;
        // The rest starts at the refusal's text, past its own header, so the first header found
        // belongs to the next record. If there is none, the record runs to the end of the log.
        const std::string rest = added.substr(refusal);
        const std::string record = std::regex_search(rest, next, header) ? rest.substr(0, next.position(0)) : rest;
        // The mark has to stand in this very record; a cut made in another record of the same
        // message does not count.
        EXPECT_NE(record.find(mark), std::string::npos) << record.substr(0, 300);
        // A run one longer than the bound would mean the text was written beyond it. This looks at
        // every record the message caused, not just the refusal.
        EXPECT_EQ(added.find(large.substr(0, Log::kMaxOutsideTextBytes + 1)), std::string::npos);
    }
}

TEST_F(MessageDispatcherTest, ApplicationMessagesAreLoggedByTheirDelegateOnly)
{
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"tray-added", L"m1")));
    // The delegate's own line reads "Incoming application-topic message", so it does not match
    // this text and the count stays at zero.
    EXPECT_EQ(m_bus.Log().Count("Incoming Message from "), 0);
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Incoming application-topic message from: " + m_bus.PeerEndpoint().Get() +
                  "; messageId: m1; payload: {\"action\":\"tray-added\""),
        1);
    EXPECT_EQ(TopicBus::Texts(m_bus.ReceivedAll()), std::vector<std::string>{R"({"messageId":"m1","success":true})"});
}

// Sends each action under the id r and compares everything that comes back: an acknowledgement of
// success or failure, a broadcast, both, or nothing.
TEST_F(MessageDispatcherTest, EachApplicationActionIsAcknowledgedByItsRule)
{
    // The same text answers all the payloads refused for a bad field; it does not say which field
    // was wrong.
    const std::string invalidPayload =
        R"({"error":"application topic payload sent is invalid, unable to process action.","messageId":"r","success":false})";
    struct Case {
        std::wstring action;
        Base::QelValue::Dict payload;
        std::vector<std::string> received;
    };
    // The two shortcut-state actions give a broadcast and a failed acknowledgement,
    // runtime-download gives only the broadcast, and close-app-requested gives nothing. The
    // download's broadcast has an empty downloadId although the request gave "own". The last four
    // cases are about the fields beside the action: a short version such as 20 and an unknown
    // extra field pass, but a processId given as text and a version that is empty or "abc" are
    // refused.
    const std::vector<Case> cases = {
        {L"tray-added", {}, {R"({"messageId":"r","success":true})"}},
        {L"hide-splashscreen", {},
            {R"({"error":"HideSplashScreen: no macOS support","messageId":"r","success":false})"}},
        {L"get-shortcut-state", {},
            {R"({"broadcast":true,"messageId":"r","payload":{"action":"get-shortcut-state","errorMessage":"RespondToGetShortcutState: disabled on macOS for now"},"topic":"application"})",
                R"({"error":"RespondToGetShortcutState: disabled on macOS for now","messageId":"r","success":false})"}},
        {L"set-shortcut-state", {},
            {R"({"broadcast":true,"messageId":"r","payload":{"action":"set-shortcut-state","errorMessage":"RespondToSetShortcutState: disabled on macOS for now"},"topic":"application"})",
                R"({"error":"RespondToSetShortcutState: disabled on macOS for now","messageId":"r","success":false})"}},
        {L"set-shortcut-query-args", {},
            {R"({"error":"RespondToSetShortcutQueryArgs: no macOS support","messageId":"r","success":false})"}},
        {L"relaunch-on-close", {},
            {R"({"error":"Failed to retrieve app with url https://apps.invalid/requester.json unable to schedule app reload.","messageId":"r","success":false})"}},
        {L"runtime-download", Base::QelValue::Dict().Set(L"downloadId", L"own").Set(L"version", L"31.0.0.0"),
            {R"({"broadcast":true,"messageId":"r","payload":{"action":"runtime-download-error","downloadId":"","error":"RespondToDownloadRuntime: no macOS support"},"topic":"application"})"}},
        {L"launch-apps", {},
            {R"({"error":"[https://apps.invalid/requester.json|launch-apps] Validation failed: Required field 'data' missing","messageId":"r","success":false})"}},
        {L"Launch-App", {},
            {R"({"error":"application topic payload has an invalid action \"Launch-App\", unable to process.","messageId":"r","success":false})"}},
        {L"launched-from", {},
            {R"({"error":"Failed to retrieve app with url https://apps.invalid/requester.json unable to give launched-from information.","messageId":"r","success":false})"}},
        {L"close-app-requested", {}, {}},
        {L"tray-added", Base::QelValue::Dict().Set(L"runtimeVersion", L"20").Set(L"extra", 1),
            {R"({"messageId":"r","success":true})"}},
        {L"tray-added", Base::QelValue::Dict().Set(L"processId", L"4242"), {invalidPayload}},
        {L"tray-added", Base::QelValue::Dict().Set(L"runtimeVersion", L""), {invalidPayload}},
        {L"tray-added", Base::QelValue::Dict().Set(L"runtimeVersion", L"abc"), {invalidPayload}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.action + L" " + Base::WriteJson(c.payload)));
        ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", c.action, L"r", c.payload)));
        EXPECT_EQ(TopicBus::Texts(m_bus.ReceivedAll()), c.received);
    }
    // This one comes from the processId given as text; the three below are that case and the two
    // bad versions.
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Validation failed: Type mismatch for field 'processId'"), 1);
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Received bad application topic message, unable to parse."), 3);
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Unable to process application topic message, Error: "
                                "application topic payload has an invalid action \"Launch-App\", unable to process."),
        1);
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Runtime download error: RespondToDownloadRuntime: no macOS "
                                "support; downloadId: ; strMessageId: r"),
        1);
    // The download error is also logged as an error of the whole action, though the peer got no
    // acknowledgement for it.
    EXPECT_EQ(m_bus.Log().Count("Unable to process application topic message, Error: RespondToDownloadRuntime"), 1);
}

TEST_F(MessageDispatcherTest, RelaunchOnCloseOfALoadedApplicationIsAcknowledged)
{
    const auto app = m_host.MakeFromText(TopicBus::kSourceUrl, L"{}");
    // The application must be entered as loaded under the sender's own address; the same request
    // without this entry is answered with a failure in the test above.
    m_host.loaded[TopicBus::kSourceUrl] = app;
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"relaunch-on-close", L"r")));
    EXPECT_EQ(TopicBus::Texts(m_bus.ReceivedAll()), std::vector<std::string>{R"({"messageId":"r","success":true})"});
    Runtime::AppRelauncher* relauncher = Runtime::AppRelauncherFactory::GetForContext();
    EXPECT_TRUE(relauncher->IsAppRegistered(util::SerializableProcessId(4242), app->GetAppDescription()));
    // Takes the registration back, so that it does not stay in the relauncher after the test.
    relauncher->UnregisterRelaunchOnAppClose(app->GetAppDescription());
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Runtime: \"30.1.2.3\" requested reload of "
                                "https://apps.invalid/requester.json on app close."),
        1);
}

TEST_F(MessageDispatcherTest, SendsBroadcastTopicMessagesWithNewIds)
{
    IMessageDispatcher* dispatcher = m_bus.Handler().GetMessageDispatcher();
    // The event name becomes the payload's action and takes the place of the "old" given here, as
    // the payload check below shows.
    dispatcher->SendSystemTopicMessage(L"event", Base::QelValue::Dict().Set(L"action", L"old"), m_bus.PeerEndpoint());
    // An empty event name sends nothing, which is why three calls give two messages.
    dispatcher->SendApplicationTopicMessage(L"", {}, m_bus.PeerEndpoint());
    dispatcher->SendApplicationTopicMessage(L"other", {}, m_bus.PeerEndpoint());
    auto received = m_bus.ReceivedAll();
    ASSERT_EQ(received.size(), 2u);
    // Each send has a connection of its own, so they may arrive in either
    // order.
    if (*received[0].FindString(L"topic") != L"system") {
        std::swap(received[0], received[1]);
    }
    EXPECT_EQ(received[0].FindString(L"messageId")->size(), 36u);
    // The callers pass no id, so each message has to be given one of its own.
    EXPECT_NE(*received[0].FindString(L"messageId"), *received[1].FindString(L"messageId"));
    EXPECT_EQ(*received[0].FindBool(L"broadcast"), true);
    EXPECT_EQ(Base::WriteJson(*received[0].FindDict(L"payload")), L"{\"action\":\"event\"}");
    EXPECT_EQ(*received[0].FindString(L"topic"), L"system");
    EXPECT_EQ(*received[1].FindString(L"topic"), L"application");
}

TEST_F(MessageDispatcherTest, TheInstallObserverHasNoDownloadInProgress)
{
    // This delegate is made on its own and not reached through the bus, yet the lines it logs
    // still show up in the bus's log.
    ApplicationTopicDelegate delegate;
    // With no download in progress the answer is an error whatever the numbers, 0 of 0 included.
    // The call for asset progress further down returns success all the same.
    EXPECT_EQ(delegate.OnRuntimeInstallProgress(5, 10), StatusCode::DownloadError);
    EXPECT_EQ(delegate.OnRuntimeInstallProgress(0, 0), StatusCode::DownloadError);
    delegate.OnRuntimeInstallComplete(Version(L"30.0.0.1"), true, false, Base::FilePath("/x"), L"");
    EXPECT_EQ(m_bus.Log().Count("GENERAL | OnRuntimeInstallProgress - No download in progress"), 2);
    EXPECT_EQ(m_bus.Log().Count("GENERAL | OnRuntimeInstallComplete - No download in progress"), 1);
    EXPECT_EQ(delegate.OnRuntimeAssetsInstallProgress(1, 2), StatusCode::Success);
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

TEST(TopicDelegateTest, SendsNothingWithoutATopicAnActionOrAReceiver)
{
    TestSupport::TestLog log;
    // Both calls name a receiver, so it is the empty action and then the empty topic that stop the
    // send. Neither leaves a log line.
    EXPECT_FALSE(TopicDelegate::SendTopicMessage(L"application", L"", {}, EndpointId("/tmp/x"), false, L"m"));
    EXPECT_FALSE(TopicDelegate::SendTopicMessage(L"", L"a", {}, EndpointId("/tmp/x"), false, L"m"));
    EXPECT_TRUE(log.Messages().empty());
    // A missing receiver also gives false, but unlike the two cases above it is logged.
    EXPECT_FALSE(TopicDelegate::SendAckUpdate(L"application", EndpointId(), L"m", L""));
    EXPECT_EQ(log.Count("VERBOSE | Unable to send application topic message due to invalid handle."), 1);
}

using MessageDispatcherDeathTest = MessageDispatcherTest;

// The fixture is the same under a second name; GoogleTest runs suites whose names end in DeathTest
// before the others.
TEST_F(MessageDispatcherDeathTest, AMessageHandedOverOnAnotherThreadIsCaught)
{
    // Without the checks nothing would catch the call, and the expectation below would fail.
    if (!Threading::kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // The bus first takes a message on the logic thread, so what is caught next comes from the
    // thread and not from the set-up.
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"system", L"get-qel-info", L"m1")));
    // The expected text names the method, so a check that fires somewhere else does not pass for
    // this one.
    TestSupport::ExpectCaughtOffLogicThread(
        [this] { m_bus.Dispatcher().OnMessage(m_bus.PeerEndpoint(), L"{}"); }, "MessageDispatcher::OnMessage");
}

}  // namespace
