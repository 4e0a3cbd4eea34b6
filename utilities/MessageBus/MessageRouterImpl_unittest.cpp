/*
 * Drives the router through a fixture that replaces its surroundings: timers fire only on demand,
 * and log lines and assertions are recorded. Handlers and response callbacks are small recorders,
 * and a fake sender notes what it is given. The tests follow a message through each stage of
 * routing, then the life of a response route from its creation to an answer, a time-out, a removal
 * or the router's end. Most also check that no assertion was reported, so expected failures are
 * told apart from misuse.
 */
#include "MessageBus/MessageRouterImpl.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "LogicThreadDeath.h"
#include "ManualTimers.h"
#include "MessageBus/IMessageSender.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace MessageBus {
namespace {

// The peer that the test messages come from; an answer has to carry it to its callback or go back
// to it.
const EndpointId kRuntime("/tmp/runtime-7");

// Builds a received message. Without an action the payload stays empty, which the router treats
// differently from a message with one; without responseTo the message counts as no answer.
ToQelMessage Message(const std::wstring& topic, std::optional<std::wstring> action,
    std::optional<MessageId> responseTo = std::nullopt, const MessageId& id = L"m")
{
    QelMessagePayload payload;
    if (action) {
        payload.SetAction(*action);
    }
    return ToQelMessage(id, std::move(responseTo), topic, payload);
}

// A handler that takes what `answer` gives an answer for, and counts its calls.
class TestHandler : public ToQelMessageHandler {
public:
    using Answer = std::function<std::optional<util::ValueOrError<QelMessagePayload>>(const ToQelMessage&)>;
    TestHandler(const char* name, Answer answer, int& calls) : m_name(name), m_answer(std::move(answer)), m_calls(calls)
    {
    }
    const char* GetName() const override { return m_name; }
    std::optional<util::ValueOrError<QelMessagePayload>> OnToQelMessage(ToQelMessage message) override
    {
        ++m_calls;
        return m_answer(message);
    }

private:
    const char* m_name;
    Answer m_answer;
    // A reference to the test's own counter, because the router owns the handler and the test
    // keeps no pointer to it.
    int& m_calls;
};

// Records what it is asked to send; every send gets the next id from 7.
class RecordingSender : public IMessageSender {
public:
    struct Sent {
        EndpointId to;
        std::wstring json;
        // Whether the caller asked for a report on the send; the router is expected not to.
        bool hasCallback;
    };
    void Shutdown() override { }
    Id Send(const EndpointId& to, const FromQelMessage& message, OnMessageSentCallback callback) override
    {
        // The message is kept as its JSON text, so a test can compare the whole document at once.
        sent.push_back({to, message.ToJson(), static_cast<bool>(callback)});
        return m_nextId++;
    }
    Id SendAndWaitForResponse(const EndpointId&, const FromQelMessage&, OnResponseCallback, Base::TimeDelta) override
    {
        // The router keeps its waits in its own routes, so a call here fails the test.
        ADD_FAILURE() << "the router never waits through its sender";
        return 0;
    }
    void Cancel(const Id&) override { }

    std::vector<Sent> sent;

private:
    Id m_nextId = 7;
};

// One response callback's calls.
struct Responses {
    // The callback holds a pointer to this object, so the object must still exist whenever a route
    // may call it.
    MessageRouter::OnMessageResponseCallback Callback()
    {
        return [this](EndpointId from, util::ValueOrError<ToQelMessage> response) {
            froms.push_back(from);
            // Answers and errors share one list: an answer appears as its id, such as "answer-1",
            // an error as "error: " and its text. One comparison thus shows both the number of
            // calls and their outcome.
            texts.push_back(
                response.has_value() ? base::WideToUTF8(response->GetId()) : "error: " + response.get_error());
        };
    }
    std::vector<EndpointId> froms;
    std::vector<std::string> texts;
};

class MessageRouterImplTest : public ::testing::Test {
protected:
    // Returns the bus messages in log order without their category, so a test can look at the last
    // one.
    std::vector<std::string> BusMessages() const
    {
        std::vector<std::string> messages;
        for (const std::string& message : log.Messages()) {
            if (message.starts_with("MESSAGE_BUS | ")) {
                // Cuts off the category prefix: eleven characters of name and three of separator
                // make 14.
                messages.push_back(message.substr(14));
            }
        }
        return messages;
    }
    // Counts the lines that hold the level, the category and then the text. The text may be just
    // the beginning of a message, and each line adds at most one.
    int LinesAt(const char* level, const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : log.Lines()) {
            count += line.find(std::string(" | ") + level + " | MESSAGE_BUS | " + text) != std::string::npos;
        }
        return count;
    }

    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    TestSupport::ManualTimers timers;
    // Declared after the timers because members are destroyed in reverse order: the router and the
    // timers it holds go before the object that made them.
    MessageRouterImpl router{timers.Function()};
};

// One router takes the whole table in sequence, so a row's index is also the number expected in
// its log lines, and later rows depend on earlier ones.
TEST_F(MessageRouterImplTest, RoutesInOrderAndNumbersEveryCall)
{
    std::vector<std::wstring> served;
    router.AddRouteByMessageTopic(
        L"delegate-action", [&](ToQelMessage message) { served.push_back(message.GetTopic()); });
    int calls = 0;
    // Declines every topic but its own, so one handler shows both a message passed over and a
    // message served.
    router.AddToQelMessageHandler(std::make_unique<TestHandler>(
        "OsProtocolsTopicHandler",
        [](const ToQelMessage& message) -> std::optional<util::ValueOrError<QelMessagePayload>> {
            if (message.GetTopic() != L"os-protocols") {
                return std::nullopt;
            }
            QelMessagePayload answer;
            answer.SetString(L"state", L"unregistered");
            return answer;
        },
        calls));
    Responses responses;
    // Just one route waits, for "sent-1": the first answer uses it up, and the second answer to
    // the same id finds none.
    router.AddRouteByResponseToMessageId(L"sent-1", responses.Callback(), Base::TimeDelta::FromSeconds(30));

    const struct {
        ToQelMessage message;
        bool routed;
        const char* line;  // the call's last line
    } cases[] = {
        // Topic routes come before the action check.
        {Message(L"delegate-action", std::nullopt), true, "Served by route"},
        {Message(L"application", std::nullopt), false, "Messagge payload missing action, dispatching"},
        {Message(L"application", L"launch-app"), false, "No route, dispatching"},
        {Message(L"os-protocols", L"get-state", std::nullopt, L"req"), true, "Unable to send response"},
        // An answer goes only to its response route, never to topic routes or handlers.
        {Message(L"delegate-action", L"x", L"unknown"), false, "Is response to 'unknown', no handler"},
        {Message(L"os-protocols", L"get-state", L"unknown"), false, "Is response to 'unknown', no handler"},
        {Message(L"system", L"send-runtime-health-check", L"sent-1", L"answer-1"), true, "Is response to 'sent-1'"},
        {Message(L"system", L"send-runtime-health-check", L"sent-1", L"answer-2"), false,
            "Is response to 'sent-1', no handler"},
    };
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(router.RouteMessage(kRuntime, c.message), c.routed) << n;
        const std::string prefix = "[" + std::to_string(n) + "] ";
        const std::vector<std::string> messages = BusMessages();
        // The last line tells which stage ended the call, which the returned flag alone can't
        // show.
        EXPECT_EQ(messages.back(), prefix + c.line);
        // Each call also logs the whole message once, under the same number, whatever becomes of
        // it.
        EXPECT_EQ(log.Count(prefix + "Message from /tmp/runtime-7: " + c.message.ToLogString() + " " +
                      base::WideToUTF8(c.message.ToJson())),
            1)
            << n;
        ++n;
    }
    EXPECT_EQ(served, std::vector<std::wstring>{L"delegate-action"});
    EXPECT_EQ(calls, 2);  // "launch-app" and the first "os-protocols"
    // "answer-2" must be missing here, since the route was gone when it arrived.
    EXPECT_EQ(responses.texts, std::vector<std::string>{"answer-1"});
    EXPECT_EQ(responses.froms, std::vector<EndpointId>{kRuntime});
    EXPECT_EQ(LinesAt("INFO", "[3] Served by 'OsProtocolsTopicHandler'"), 1);
    // The response repeats the request's id "req". Its action reads NO_ACTION because the
    // handler's payload holds only a state.
    EXPECT_EQ(LinesAt("INFO",
                  "[3] Response [<[ ] [R] os-protocols/NO_ACTION:req] "
                  R"({"messageId":"req","payload":{"state":"unregistered"},"success":true,"topic":"os-protocols"})"),
        1);
    // No sender was set, so the answer is dropped with a warning, yet row 3 expects true because a
    // handler took the message.
    EXPECT_EQ(LinesAt("WARNING", "[3] Unable to send response"), 1);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(MessageRouterImplTest, HandlerAnswersGoThroughTheSender)
{
    RecordingSender sender;
    router.SetMessageSender(&sender);
    int firstCalls = 0;
    int secondCalls = 0;
    // Both handlers fail in the same way, so the response looks alike whichever is asked, and only
    // the counters and the log tell them apart.
    auto fail = [](const ToQelMessage&) -> std::optional<util::ValueOrError<QelMessagePayload>> {
        return util::MakeError("Protocol name is not valid");
    };
    auto first = std::make_unique<TestHandler>("first", fail, firstCalls);
    auto second = std::make_unique<TestHandler>("second", fail, secondCalls);
    // Compared before the moves, which leave both pointers null. The router's set sorts by
    // address, so the winner can differ between runs and the test must work it out.
    const bool firstIsLower = first.get() < second.get();
    router.AddToQelMessageHandler(std::move(first));
    router.AddToQelMessageHandler(std::move(second));

    EXPECT_TRUE(router.RouteMessage(kRuntime, Message(L"os-protocols", L"register", std::nullopt, L"req")));
    // The handler at the lower address answers; the other is not asked.
    EXPECT_EQ(firstCalls + secondCalls, 1);
    EXPECT_EQ(firstCalls, firstIsLower ? 1 : 0);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].to, kRuntime);
    // A handler's error becomes a failed response with an empty payload, under the id and topic of
    // the request.
    EXPECT_EQ(sender.sent[0].json,
        LR"({"error":"Protocol name is not valid","messageId":"req","payload":{},"success":false,"topic":"os-protocols"})");
    EXPECT_FALSE(sender.sent[0].hasCallback);
    EXPECT_EQ(LinesAt("INFO", std::string("[0] Served by '") + (firstIsLower ? "first" : "second") + "'"), 1);
    // The sender's first id is 7, so the log must show the id that Send returned and not the
    // message's number, 0.
    EXPECT_EQ(LinesAt("WARNING", "[0] Response scheduled with id 7"), 1);
}

TEST_F(MessageRouterImplTest, AnAnswerRemovesItsRouteBeforeItsCallbackRuns)
{
    // Starts as true, so the later check passes only if the callback ran and found no route.
    bool hadRouteInside = true;
    std::vector<EndpointId> froms;
    router.AddRouteByResponseToMessageId(
        L"sent",
        [&](EndpointId from, util::ValueOrError<ToQelMessage> response) {
            hadRouteInside = router.HasRouteByResponseToMessageId(L"sent");
            froms.push_back(from);
            EXPECT_EQ(response->GetPayload().GetAction(), L"done");
        },
        Base::TimeDelta::FromSeconds(30));
    // The caller's timeout must reach the timer unchanged.
    EXPECT_EQ(timers.Delays(), std::vector<Base::TimeDelta>{Base::TimeDelta::FromSeconds(30)});

    EXPECT_TRUE(router.RouteMessage(kRuntime, Message(L"system", L"done", L"sent")));
    EXPECT_FALSE(hadRouteInside);
    EXPECT_EQ(froms, std::vector<EndpointId>{kRuntime});
    // The answer also ended the timer, so firing all timers afterwards must not bring a second
    // call.
    EXPECT_EQ(timers.RunningCount(), 0u);
    timers.FireAll();
    EXPECT_EQ(froms.size(), 1u);
    EXPECT_TRUE(asserts.Reports().empty());
}

// The mirror of the test before: in a time-out the callback still sees its route, which goes only
// once the callback has returned.
TEST_F(MessageRouterImplTest, ATimeOutCallsBackOnceWithAnErrorThenRemovesTheRoute)
{
    bool hadRouteInside = false;
    Responses responses;
    // Wraps the recording callback to look at the router from inside the call, then passes the
    // result on.
    router.AddRouteByResponseToMessageId(
        L"sent",
        [&, callback = responses.Callback()](EndpointId from, util::ValueOrError<ToQelMessage> response) {
            hadRouteInside = router.HasRouteByResponseToMessageId(L"sent");
            callback(from, response);
        },
        Base::TimeDelta::FromSeconds(5));
    timers.FireAll();

    EXPECT_TRUE(hadRouteInside);
    EXPECT_FALSE(router.HasRouteByResponseToMessageId(L"sent"));
    EXPECT_EQ(responses.texts, std::vector<std::string>{"error: Message response timed out for message with id sent"});
    // No peer answered, so the callback gets a default endpoint.
    EXPECT_EQ(responses.froms, std::vector<EndpointId>{EndpointId()});
    EXPECT_EQ(LinesAt("WARNING", "Message response timed out for message with id sent"), 1);
    // A late answer finds no route.
    EXPECT_FALSE(router.RouteMessage(kRuntime, Message(L"system", L"done", L"sent")));
    EXPECT_EQ(responses.texts.size(), 1u);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(MessageRouterImplTest, RoutesThatCannotBeMadeFailAtOnce)
{
    Responses kept;
    router.AddRouteByResponseToMessageId(L"sent", kept.Callback(), Base::TimeDelta::FromSeconds(1));
    Responses duplicate;
    // The duplicate gets its error inside this call; no timer has to fire first.
    router.AddRouteByResponseToMessageId(L"sent", duplicate.Callback(), Base::TimeDelta::FromSeconds(1));
    EXPECT_EQ(duplicate.texts, std::vector<std::string>{"error: Already expecting response to message with id sent"});
    EXPECT_EQ(duplicate.froms, std::vector<EndpointId>{EndpointId()});
    EXPECT_EQ(LinesAt("WARNING", "Already expecting response to message with id sent"), 1);

    // From here on timer creation fails, as opposed to the router below, which has no creation
    // function at all. The caller sees the same error text for both.
    timers.SetFailing(true);
    Responses noTimer;
    router.AddRouteByResponseToMessageId(L"other", noTimer.Callback(), Base::TimeDelta::FromSeconds(1));
    EXPECT_EQ(noTimer.texts, std::vector<std::string>{"error: Unable to start timer"});
    EXPECT_FALSE(router.HasRouteByResponseToMessageId(L"other"));
    EXPECT_EQ(LinesAt("WARNING", "Unable to start timer"), 1);

    // The first route still waits and answers.
    EXPECT_TRUE(router.RouteMessage(kRuntime, Message(L"system", L"a", L"sent", L"answer")));
    EXPECT_EQ(kept.texts, std::vector<std::string>{"answer"});

    // An empty function is reported by the constructor, not by the later call.
    MessageRouterImpl withoutTimers{Timers::CreateTimerFunction()};
    Responses noFunction;
    withoutTimers.AddRouteByResponseToMessageId(L"id", noFunction.Callback(), Base::TimeDelta::FromSeconds(1));
    EXPECT_EQ(noFunction.texts, std::vector<std::string>{"error: Unable to start timer"});
    // The single report comes from that constructor: a duplicate id and a failed timer are
    // ordinary errors, not misuse.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "createOneShotTimerFunction_");
    EXPECT_EQ(asserts.Reports()[0].function, "MessageRouterImpl");
}

TEST_F(MessageRouterImplTest, RemovedAndLeftoverRoutesNeverCallBack)
{
    Responses removed;
    router.AddRouteByResponseToMessageId(L"removed", removed.Callback(), Base::TimeDelta::FromSeconds(1));
    // Removal must end the timer as well as the wait, hence no timer is left running.
    router.RemoveRouteByResponseToMessageId(L"removed");
    EXPECT_EQ(timers.RunningCount(), 0u);
    {
        // Lives only in this block, so its destructor runs with a route still waiting.
        MessageRouterImpl shortLived(timers.Function());
        shortLived.AddRouteByResponseToMessageId(L"left", removed.Callback(), Base::TimeDelta::FromSeconds(1));
        EXPECT_EQ(timers.RunningCount(), 1u);
    }
    EXPECT_EQ(timers.RunningCount(), 0u);
    // With both routes gone nothing is left to fire; a callback kept by mistake would add a text
    // to the shared recorder.
    timers.FireAll();
    EXPECT_TRUE(removed.texts.empty());
    EXPECT_TRUE(asserts.Reports().empty());
}

// Seven calls follow the first route; six are misuse, and setting the sender for the first time is
// the one proper call among them.
TEST_F(MessageRouterImplTest, MisuseIsReportedAndTheRouterStaysUsable)
{
    std::vector<int> served;
    router.AddRouteByMessageTopic(L"topic", [&](ToQelMessage) { served.push_back(1); });
    router.AddRouteByMessageTopic(L"topic", [&](ToQelMessage) { served.push_back(2); });
    router.RemoveRouteByMessageTopic(L"missing");
    router.RemoveRouteByResponseToMessageId(L"missing");
    router.AddToQelMessageHandler(nullptr);
    RecordingSender sender;
    router.SetMessageSender(nullptr);
    router.SetMessageSender(&sender);
    // Reported even though it is the same sender again, because the check asks only whether one is
    // set.
    router.SetMessageSender(&sender);

    ASSERT_EQ(asserts.Reports().size(), 6u);
    const struct {
        const char* expression;
        const char* function;
    } expected[] = {
        {"!HasRouteByMessageTopic(topic)", "AddRouteByMessageTopic"},
        {"HasRouteByMessageTopic(topic)", "RemoveRouteByMessageTopic"},
        {"HasRouteByResponseToMessageId(id)", "RemoveRouteByResponseToMessageId"},
        {"handler", "AddToQelMessageHandler"},
        {"sender_", "SetMessageSender"},
        {"!sender_", "SetMessageSender"},
    };
    // Reports are compared in call order, so the expected list follows the sequence of calls
    // above.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(asserts.Reports()[i].expression, expected[i].expression);
        EXPECT_EQ(asserts.Reports()[i].function, expected[i].function);
    }
    EXPECT_EQ(asserts.Reports()[0].message, L"Already has route for topic 'topic'");

    // The second topic route replaced the first.
    EXPECT_TRUE(router.RouteMessage(kRuntime, Message(L"topic", std::nullopt)));
    EXPECT_EQ(served, std::vector<int>{2});
}

using MessageRouterImplDeathTest = MessageRouterImplTest;

// The alias gives the suite a name ending in DeathTest, which GoogleTest runs ahead of other
// suites, before their tests can start threads.
TEST_F(MessageRouterImplDeathTest, ACallFromAnotherThreadIsCaught)
{
    if (!Threading::kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // The same router is first used from the thread that made it, so the failure expected below
    // comes from the change of thread alone.
    router.AddRouteByMessageTopic(L"topic", [](ToQelMessage) {});
    TestSupport::ExpectCaughtOffLogicThread(
        [this] { router.HasRouteByMessageTopic(L"topic"); }, "MessageBus::MessageRouterImpl::HasRouteByMessageTopic");
}

}  // namespace
}  // namespace MessageBus
