/*
 * Tests the message sender over a real message handler and router, with peers on sockets in a
 * temporary folder and timers that fire only when told to. Callbacks come from the logic thread's
 * run loop, so the tests of outcomes start a send, check that nothing has been reported yet, and
 * then run the loop until the outcome is there. The loop is then run until idle, so that a second
 * report would show as well. The outcomes of waits are gathered in m_outcomes by the callback that
 * Record makes.
 */
#include "MessageBus/MessageSenderImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BusPeer.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "ManualTimers.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "MessageBus/MessageRouterImpl.h"
#include "RunLoopUntil.h"
#include "ScopedEnvironment.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "platform/Folders/Folders.h"

namespace MessageBus {
namespace {

using namespace std::chrono_literals;

// How long a test waits for what must come: long enough for a busy machine.
constexpr auto kDeadline = 60s;

// Reads each message and offers it to its router, as the program's
// dispatcher does; keeps what the router did not take.
class RoutingDispatcher : public IMessageDispatcher {
public:
    explicit RoutingDispatcher(Timers::CreateTimerFunction timers) : m_router(std::move(timers)) { }

    MessageRouter* GetMessageRouter() override { return &m_router; }
    void OnMessage(const EndpointId& from, const std::wstring& text) override
    {
        // Text that cannot be read and messages the router leaves both end up in unrouted, where a
        // test can see an answer that came too late.
        util::ValueOrError<ToQelMessage> message = ToQelMessage::FromJson(text);
        if (message.has_value() && m_router.RouteMessage(from, message.get_value())) {
            return;
        }
        unrouted.push_back(text);
    }
    void SendSystemTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }
    void SendApplicationTopicMessage(const std::wstring&, const Base::QelValue::Dict&, const EndpointId&) override { }

    std::vector<std::wstring> unrouted;

private:
    MessageRouterImpl m_router;
};

// Answers every message that has an action.
class AnsweringHandler : public ToQelMessageHandler {
public:
    const char* GetName() const override { return "AnsweringHandler"; }
    // The payload returned here becomes the response that the peer receives under the request's
    // id.
    std::optional<util::ValueOrError<QelMessagePayload>> OnToQelMessage(ToQelMessage) override
    {
        QelMessagePayload payload;
        payload.SetAction(L"answered");
        return util::ValueOrError<QelMessagePayload>(payload);
    }
};

// What a response callback was given. On success the error is empty and responseTo is taken from
// the answer; on failure the error is filled and responseTo stays unset.
struct Outcome {
    IMessageSender::Id id = 0;
    EndpointId from;
    std::string error;
    std::optional<MessageId> responseTo;
};

class MessageSenderImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageHandler::InitParams params;
        params.identifier = L"CorvaneQEL_Messaging";
        auto dispatcher = std::make_unique<RoutingDispatcher>(m_timers.Function());
        // The plain pointer is taken before ownership passes to the handler, so it may be used
        // only while the handler keeps the dispatcher.
        m_dispatcher = dispatcher.get();
        params.messageDispatcher = std::move(dispatcher);
        params.endpointIdRegistry = std::make_unique<EndpointIdRegistryImpl>();
        params.mode = MessageHandler::NORMAL_MODE;
        ASSERT_TRUE(m_handler->Initialize(std::move(params)));
        m_router = m_dispatcher->GetMessageRouter();
        m_sender = std::make_unique<MessageSenderImpl>(m_handler.get(), m_router);
    }

    void TearDown() override
    {
        // The sender goes first: its destructor cancels what is pending and takes the routes out
        // of the router, which is part of the dispatcher handed to the handler.
        m_sender.reset();
        m_handler->Destroy();
    }

    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    FromQelMessage Request(const MessageId& id)
    {
        QelMessagePayload payload;
        payload.SetAction(L"ask");
        return FromQelMessage::Create(id, L"system", FromQelMessage::Addressing::Direct, payload).get_value();
    }

    IMessageSender::OnResponseCallback Record()
    {
        return [this](IMessageSender::Id id, EndpointId from, util::ValueOrError<ToQelMessage> response) {
            Outcome outcome{id, std::move(from), "", std::nullopt};
            if (response.has_value()) {
                outcome.responseTo = response.get_value().GetResponseToMessageId();
            } else {
                outcome.error = response.get_error();
            }
            m_outcomes.push_back(outcome);
        };
    }

    // Runs the logic thread (which sends) until the peer received a message.
    static std::optional<std::string> RunUntilReceived(TestSupport::BusPeer& peer)
    {
        std::optional<std::string> message;
        TestSupport::RunLoopUntil(
            [&] {
                // Each poll waits only briefly, so the loop gets back to the tasks that do the
                // sending. Once a message is held, no further poll takes another one from the
                // peer. If the deadline passes, the result is empty.
                if (!message) {
                    message = peer.NextMessage(1ms);
                }
                return message.has_value();
            },
            kDeadline);
        return message;
    }

    // Runs the logic thread until the callbacks came, then until idle.
    void RunUntilOutcomes(std::size_t count)
    {
        // This waits for at least count outcomes. The idle run after it lets a surplus callback
        // arrive, and the caller then checks the exact number.
        EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return m_outcomes.size() >= count; }, kDeadline));
        Platform::RunLoop::Current()->RunUntilIdle();
    }

    // The order matters: the folder exists before the variable that names it is set, and both come
    // before the handler is created.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedEnvironment m_fixedTemporary{
        {{Platform::Folders::kFixedTemporaryTestVariable, m_folder.Path().c_str()}}};
    TestSupport::TestLog m_log;
    ScopedTestingFactory m_storage{DelegationMessageStorageFactory::GetInstance(), {}};
    TestSupport::ManualTimers m_timers;
    std::unique_ptr<MessageHandler> m_handler = MessageHandler::Create();
    RoutingDispatcher* m_dispatcher = nullptr;
    MessageRouter* m_router = nullptr;
    std::unique_ptr<MessageSenderImpl> m_sender;
    std::vector<Outcome> m_outcomes;
};

TEST_F(MessageSenderImplTest, SendReportsItsOutcomeOnceAndNeverInsideTheCall)
{
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    struct Case {
        std::string to;
        std::string error;
    };
    // One address has a listening peer and the other has none, so a sent and a failed message go
    // through the same checks.
    const std::vector<Case> cases = {{peer.Path(), ""}, {PathOf("nobody.sock"), "IUnixSocket::Send() failed."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::vector<std::pair<IMessageSender::Id, std::string>> reports;
        const IMessageSender::Id id =
            m_sender->Send(EndpointId(c.to), Request(L"m-" + UTF8ToWide(c.to)), [&](auto sentId, auto result) {
                reports.emplace_back(sentId, result.has_error() ? result.get_error() : "");
            });
        // A failed send must not be reported inside the call either.
        EXPECT_TRUE(reports.empty());
        ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return !reports.empty(); }, kDeadline));
        Platform::RunLoop::Current()->RunUntilIdle();
        // The list must hold a single pair, with the Id that Send returned.
        EXPECT_EQ(reports, (std::vector<std::pair<IMessageSender::Id, std::string>>{{id, c.error}}));
    }
    // The message id is built from the address, so this is the message of the first case.
    const std::optional<std::string> received = peer.NextMessage(kDeadline);
    ASSERT_TRUE(received);
    EXPECT_NE(received->find("\"messageId\":\"m-" + peer.Path() + "\""), std::string::npos) << *received;
}

TEST_F(MessageSenderImplTest, AWaitCallsBackExactlyOnce)
{
    TestSupport::BusPeer answering(PathOf("answering.sock"), {"--answer"});
    TestSupport::BusPeer silent(PathOf("silent.sock"));
    ASSERT_TRUE(answering.IsReady());
    ASSERT_TRUE(silent.IsReady());
    enum class End { Answered, TimedOut, Cancelled, Failed };
    struct Case {
        End end;
        std::string to;
        std::string error;
    };
    // The message id ends in the case's index, so the time-out case has to stay second for its
    // error to name r-1. The cases share the peers and the timers, so each must leave nothing
    // behind for the next.
    const std::vector<Case> cases = {
        {End::Answered, answering.Path(), ""},
        {End::TimedOut, silent.Path(), "Message response timed out for message with id r-1"},
        {End::Cancelled, silent.Path(), ""},
        {End::Failed, PathOf("nobody.sock"), "IUnixSocket::Send() failed."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        m_outcomes.clear();
        const MessageId messageId = L"r-" + std::to_wstring(i);
        // The time-out runs on the manual timers, so no case really waits 30 seconds for it.
        const IMessageSender::Id id = m_sender->SendAndWaitForResponse(
            EndpointId(c.to), Request(messageId), Record(), Base::TimeDelta::FromSeconds(30));
        EXPECT_TRUE(m_outcomes.empty());
        // The route is there before the loop has run, and so before the message is sent; an answer
        // cannot come too early for it.
        EXPECT_TRUE(m_router->HasRouteByResponseToMessageId(messageId));
        switch (c.end) {
        case End::Answered:
            RunUntilOutcomes(1);
            ASSERT_EQ(m_outcomes.size(), 1u);
            EXPECT_EQ(m_outcomes[0].from, EndpointId(c.to));
            EXPECT_EQ(m_outcomes[0].responseTo, messageId);
            EXPECT_TRUE(answering.NextMessage(kDeadline));
            break;
        case End::TimedOut:
            // Firing the timers sooner would end the wait before the send, and the queued task
            // would then skip it. Receiving here also takes r-1 off the silent peer, so the next
            // case does not mistake it for r-2.
            EXPECT_TRUE(RunUntilReceived(silent));
            m_timers.FireAll();
            RunUntilOutcomes(1);
            break;
        case End::Cancelled:
            // Given up after the send; the answer comes afterwards. (An
            // answering peer could answer before the wait is given up.)
            EXPECT_TRUE(RunUntilReceived(silent));
            m_sender->Cancel(id);
            // Cancel drops the route at once, without a run of the loop.
            EXPECT_FALSE(m_router->HasRouteByResponseToMessageId(messageId));
            EXPECT_EQ(silent.Command("send " + m_handler->GetEndpointId().Get() +
                          " none {\"messageId\":\"late\",\"responseToMessageId\":\"" + WideToUTF8(messageId) +
                          "\",\"topic\":\"system\",\"payload\":{\"action\":\"answer\"}}"),
                "sent ok");
            // With its route gone, the late answer lands in unrouted. That proves it has arrived,
            // so the empty outcomes below mean that it was not reported, and not that it is still
            // on its way.
            EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !m_dispatcher->unrouted.empty(); }, kDeadline));
            m_timers.FireAll();
            Platform::RunLoop::Current()->RunUntilIdle();
            EXPECT_TRUE(m_outcomes.empty());
            // Emptied so that the check after the loop speaks for the other cases.
            m_dispatcher->unrouted.clear();
            break;
        case End::Failed:
            // The failed send ends the wait by itself; no timer is fired here.
            RunUntilOutcomes(1);
            break;
        }
        if (c.end != End::Cancelled) {
            ASSERT_EQ(m_outcomes.size(), 1u);
            EXPECT_EQ(m_outcomes[0].id, id);
            EXPECT_EQ(m_outcomes[0].error, c.error);
        }
        // However the wait ended, neither its route nor its timer may be left.
        EXPECT_FALSE(m_router->HasRouteByResponseToMessageId(messageId));
        EXPECT_EQ(m_timers.RunningCount(), 0u);
    }
    EXPECT_TRUE(m_dispatcher->unrouted.empty());
}

TEST_F(MessageSenderImplTest, AHandlersResponseReachesThePeerWithTheRequestsId)
{
    m_router->AddToQelMessageHandler(std::make_unique<AnsweringHandler>());
    // The router needs a sender to pass the handler's payload back to the peer, and is given only
    // a plain pointer to it.
    m_router->SetMessageSender(m_sender.get());
    TestSupport::BusPeer peer(PathOf("peer.sock"));
    ASSERT_TRUE(peer.IsReady());
    EXPECT_EQ(peer.Command("send " + m_handler->GetEndpointId().Get() +
                  " none {\"messageId\":\"req-7\",\"topic\":\"os-protocols\",\"payload\":{\"action\":\"get-state\"}}"),
        "sent ok");
    const std::optional<std::string> response = RunUntilReceived(peer);
    ASSERT_TRUE(response);
    // The response repeats the request's id, req-7, as its own messageId, along with the request's
    // topic and a success flag.
    EXPECT_EQ(*response,
        m_handler->GetEndpointId().Get() +
            ":S:{\"messageId\":\"req-7\",\"payload\":{\"action\":\"answered\"},\"success\":true,\"topic\":\"os-"
            "protocols\"}");
    // Taken back before TearDown destroys the sender, because the router lives on until the
    // handler goes.
    m_router->SetMessageSender(nullptr);
}

TEST_F(MessageSenderImplTest, ShutdownCancelsEverything)
{
    TestSupport::BusPeer peer(PathOf("peer.sock"), {"--answer"});
    ASSERT_TRUE(peer.IsReady());
    int sent = 0;
    m_sender->Send(EndpointId(peer.Path()), Request(L"s-1"), [&](auto, auto) { ++sent; });
    m_sender->SendAndWaitForResponse(
        EndpointId(peer.Path()), Request(L"w-1"), Record(), Base::TimeDelta::FromSeconds(5));
    // The loop has not run yet, so both sends are still queued. When their tasks run below, they
    // find the entries gone and send nothing.
    m_sender->Shutdown();
    EXPECT_FALSE(m_router->HasRouteByResponseToMessageId(L"w-1"));
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(m_outcomes.empty());
    // That nothing was sent can only be checked by a bounded wait, so this one is short instead of
    // using kDeadline.
    EXPECT_FALSE(peer.NextMessage(200ms));
}

}  // namespace
}  // namespace MessageBus
