/*
 * Plays whole requests through a real endpoint registry, with the sender and the timers under the
 * test's control, so nothing really waits or leaves the process. Collect gathers each outcome in
 * m_responses; the tests set endpoints, fire timers or give answers by hand and compare what was
 * sent, returned and logged.
 */
#include "RuntimeHealthcheck/HealthCheckRequestMakerImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ManualTimers.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "ScopedAppLogIds.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

using Response = HealthCheckRequestMaker::ResponseType;

// A sender whose answers the test gives; it keeps what was sent.
class ScriptedSender : public MessageBus::IMessageSender {
public:
    struct Sent {
        EndpointId to;
        std::wstring json;
        OnResponseCallback callback;
        Base::TimeDelta timeout;
    };

    void Shutdown() override { m_sent.clear(); }
    Id Send(const EndpointId&, const MessageBus::FromQelMessage&, OnMessageSentCallback) override
    {
        // The request maker needs an answer, so a plain Send would be a mistake and fails the
        // test.
        ADD_FAILURE() << "Send";
        return 0;
    }
    Id SendAndWaitForResponse(const EndpointId& to, const MessageBus::FromQelMessage& message,
        OnResponseCallback callback, Base::TimeDelta timeout) override
    {
        // Ids count up from 1, and answers go to m_lastId, the newest request.
        m_sent[++m_lastId] = Sent{to, message.ToJson(), std::move(callback), timeout};
        return m_lastId;
    }
    void Cancel(const Id& id) override
    {
        m_cancelled.push_back(id);
        m_sent.erase(id);
    }

    // Answers the last request with a message whose payload is the JSON.
    void Answer(const std::string& payload)
    {
        const Sent& sent = m_sent.at(m_lastId);
        // Deliver erases the entry that sent refers to, so the endpoint is copied out first.
        Deliver(EndpointId(sent.to),
            MessageBus::ToQelMessage::FromJson(
                UTF8ToWide(R"({"messageId":"a1","topic":"system","payload":)" + payload + "}")));
    }
    void Fail(const std::string& error) { Deliver(EndpointId(), util::MakeError(error)); }

    std::map<Id, Sent> m_sent;
    std::vector<Id> m_cancelled;
    Id m_lastId = 0;

private:
    void Deliver(EndpointId from, util::ValueOrError<MessageBus::ToQelMessage> answer)
    {
        // Taken out and erased before the call, because the callback may send the next request,
        // which adds an entry and moves m_lastId on.
        OnResponseCallback callback = std::move(m_sent.at(m_lastId).callback);
        m_sent.erase(m_lastId);
        callback(m_lastId, std::move(from), std::move(answer));
    }
};

constexpr wchar_t kApp[] = L"file:///tmp/hc/manifest";
// One passed and one failed result, so that status and error text are both seen to come through.
constexpr char kResults[] = R"({"action":"send-runtime-health-check","payload":{"data":{"testResults":[)"
                            R"({"type":"gpu","description":"GPU","error":"","status":"passed"},)"
                            R"({"type":"net","description":"Network","error":"offline","status":"failed"}]}}})";

class HealthCheckRequestMakerTest : public testing::Test {
protected:
    // The destructor asserts that Shutdown ran; in a test that has already called it, the second
    // call does no harm.
    void TearDown() override { m_maker->Shutdown(); }

    HealthCheckRequestMaker::ResponseCallback Collect()
    {
        return [this](Response response) { m_responses.push_back(std::move(response)); };
    }
    std::string LastError() const
    {
        return m_responses.empty() || !m_responses.back().has_error() ? "<none>" : m_responses.back().get_error();
    }

    TestSupport::TestLog m_log;
    // The registry's log lines name applications by their log ids.
    TestSupport::ScopedAppLogIds m_logIds{{}};
    MessageBus::EndpointIdRegistryImpl m_registry;
    ScriptedSender m_sender;
    TestSupport::ManualTimers m_timers;
    // Declared after the registry, sender and timers whose addresses or functions it takes, so
    // they exist first and outlive it.
    std::shared_ptr<HealthCheckRequestMaker> m_maker =
        HealthCheckRequestMaker::Create(&m_registry, &m_sender, m_timers.Function());
    std::vector<Response> m_responses;
};

TEST_F(HealthCheckRequestMakerTest, AKnownEndpointIsAskedAtOnceAndTheResultsReturned)
{
    m_registry.Set(kApp, EndpointId("/tmp/runtime.sock"));
    m_maker->PerformRequest(kApp, Collect());
    // The endpoint was set before the request, so the wait is skipped.
    EXPECT_EQ(m_timers.RunningCount(), 0u);
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    // A reference into the map, good until Answer erases the entry; the checks on it come before
    // that.
    const ScriptedSender::Sent& sent = m_sender.m_sent.begin()->second;
    EXPECT_EQ(sent.to, EndpointId("/tmp/runtime.sock"));
    EXPECT_EQ(sent.timeout, Base::TimeDelta::FromSeconds(30));
    const auto request = Base::ParseJsonDict(sent.json);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->FindBool(L"broadcast"), true);
    EXPECT_EQ(*request->FindString(L"topic"), L"system");
    EXPECT_EQ(*request->FindDict(L"payload"), Base::QelValue::Dict().Set(L"action", L"perform-runtime-health-check"));

    m_sender.Answer(kResults);
    ASSERT_EQ(m_responses.size(), 1u);
    ASSERT_TRUE(m_responses[0].has_value());
    const std::vector<HealthCheckResultItem> expected = {
        {L"gpu", L"GPU", L"", HealthCheckTestStatus::PASSED},
        {L"net", L"Network", L"offline", HealthCheckTestStatus::FAILED},
    };
    EXPECT_EQ(m_responses[0].get_value(), expected);
    EXPECT_EQ(m_log.Count("HEALTHCHECK_REQUEST_MAKER | NotifyCallback: OK: Response item count: 2"), 1);
}

TEST_F(HealthCheckRequestMakerTest, TheEndpointIsAwaitedForFiveSeconds)
{
    m_maker->PerformRequest(kApp, Collect());
    EXPECT_EQ(m_timers.Delays(), std::vector<Base::TimeDelta>({Base::TimeDelta::FromSeconds(5)}));
    // Another application's endpoint is logged but does not end the wait.
    m_registry.Set(L"other", EndpointId("/tmp/other.sock"));
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(m_log.Count("OnEndpointIdSet: 'other' -> '/tmp/other.sock'"), 1);
    m_registry.Set(kApp, EndpointId("/tmp/runtime.sock"));
    EXPECT_EQ(m_timers.RunningCount(), 0u);
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(m_sender.m_sent.begin()->second.to, EndpointId("/tmp/runtime.sock"));

    m_sender.Answer(R"({"action":"send-runtime-health-check","payload":{"data":{"testResults":[]}}})");
    ASSERT_EQ(m_responses.size(), 1u);
    EXPECT_TRUE(m_responses[0].has_value() && m_responses[0].get_value().empty());
    EXPECT_EQ(m_log.Count("NotifyCallback: OK: Response item count: 0"), 1);

    // Without an endpoint the wait runs out; a late one only logs.
    m_maker->PerformRequest(L"late", Collect());
    // The timer is fired by hand in place of the five seconds; the endpoint set afterwards finds
    // no pending id and sends nothing.
    m_timers.FireAll();
    EXPECT_EQ(LastError(), "Endpoint ID resolve timeout");
    m_registry.Set(L"late", EndpointId("/tmp/late.sock"));
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(m_responses.size(), 2u);
}

TEST_F(HealthCheckRequestMakerTest, FailuresReachTheCallbackOnce)
{
    // Reported inside PerformRequest itself, so the result can be read on the next line.
    m_maker->PerformRequest(L"", Collect());
    EXPECT_EQ(LastError(), "Empty application ID");

    m_timers.SetFailing(true);
    m_maker->PerformRequest(kApp, Collect());
    EXPECT_EQ(LastError(), "Unable to start timer");
    m_timers.SetFailing(false);

    // Sends nothing for the request whose timer failed, since its pending id was cleared.
    m_registry.Set(kApp, EndpointId("/tmp/runtime.sock"));
    m_maker->PerformRequest(kApp, Collect());
    m_sender.Fail("Message response timed out for message with id x");
    EXPECT_EQ(LastError(), "Request error: Message response timed out for message with id x");

    m_maker->PerformRequest(kApp, Collect());
    // The action is that of the request instead of 'send-runtime-health-check', so the payload is
    // refused although its results are well formed.
    m_sender.Answer(R"({"action":"perform-runtime-health-check","payload":{"data":{"testResults":[]}}})");
    EXPECT_EQ(LastError(), "Response parsing error: Unexpected action");
    // Four requests, four responses: none was answered twice or left open.
    EXPECT_EQ(m_responses.size(), 4u);
}

TEST_F(HealthCheckRequestMakerTest, ShutdownEndsAnOpenRequest)
{
    m_maker->Shutdown();
    EXPECT_TRUE(m_responses.empty());

    // Assigning destroys the first maker, which is allowed because it was shut down above.
    m_maker = HealthCheckRequestMaker::Create(&m_registry, &m_sender, m_timers.Function());
    m_registry.Set(kApp, EndpointId("/tmp/runtime.sock"));
    m_maker->PerformRequest(kApp, Collect());
    const MessageBus::IMessageSender::Id id = m_sender.m_lastId;
    m_maker->Shutdown();
    // The request is cancelled by the id the sender gave out for it.
    EXPECT_EQ(m_sender.m_cancelled, std::vector<MessageBus::IMessageSender::Id>({id}));
    EXPECT_EQ(LastError(), "Shutdown");

    // No longer observing: a new endpoint is not logged.
    m_registry.Set(L"after", EndpointId("/tmp/after.sock"));
    EXPECT_EQ(m_log.Count("OnEndpointIdSet: 'after'"), 0);
}

TEST_F(HealthCheckRequestMakerTest, ACallbackMayStartTheNextRequest)
{
    m_registry.Set(kApp, EndpointId("/tmp/runtime.sock"));
    m_maker->PerformRequest(kApp, [this](Response response) {
        m_responses.push_back(std::move(response));
        // Runs while the first answer is still being delivered, and works because the maker has
        // already cleared its callback and message id.
        m_maker->PerformRequest(kApp, Collect());
    });
    m_sender.Answer(kResults);
    // The first entry is gone; the one left has id 2 and is what the next Answer reaches.
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    m_sender.Answer(kResults);
    ASSERT_EQ(m_responses.size(), 2u);
    EXPECT_TRUE(m_responses[1].has_value());
}

}  // namespace
