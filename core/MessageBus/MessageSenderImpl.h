#pragma once

// The message sender over the message handler and the router. Every send is
// made on the logic thread by the handler, with a time-out of one second;
// answers are awaited through a response route of the router.
//
// Guarantees (besides IMessageSender's):
// - Each Id gets at most one callback, never inside the call that made it
//   and never after Cancel or Shutdown for it.
// - A failed send of a SendAndWaitForResponse removes its route and reports
//   the send's error.
// - Nothing is reported once the sender has gone.
// Use on the logic thread only; the handler and the router must outlive it.

#include <map>
#include <memory>

#include "Bus/MessageHandler.h"
#include "MessageBus/IMessageSender.h"
#include "MessageBus/MessageRouter.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace MessageBus {

class MessageSenderImpl : public IMessageSender {
public:
    MessageSenderImpl(MessageHandler* handler, MessageRouter* router);
    ~MessageSenderImpl() override;

    MessageSenderImpl(const MessageSenderImpl&) = delete;
    MessageSenderImpl& operator=(const MessageSenderImpl&) = delete;

    void Shutdown() override;
    Id Send(const EndpointId& to, const FromQelMessage& message, OnMessageSentCallback callback) override;
    Id SendAndWaitForResponse(const EndpointId& to, const FromQelMessage& message, OnResponseCallback callback,
        Base::TimeDelta timeout) override;
    void Cancel(const Id& id) override;

private:
    struct Pending {
        MessageId messageId;
        OnMessageSentCallback onSent;
        OnResponseCallback onResponse;
        bool routed = false;
    };

    void RemoveRoute(Pending& pending);
    // Queues the send of the message on the logic thread.
    void PostSend(Id id, const EndpointId& to, const FromQelMessage& message);
    void OnSent(Id id, util::VoidOrError result);
    // Queues the report of an answer or of the route's error.
    void OnRouteEnded(Id id, EndpointId from, util::ValueOrError<ToQelMessage> response);
    // Posts work that runs only while this sender lives.
    void PostTask(std::function<void()> task);

    MessageHandler* m_handler;
    MessageRouter* m_router;
    Id m_nextId = 1;
    std::map<Id, Pending> m_pending;
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace MessageBus
