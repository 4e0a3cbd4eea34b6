#pragma once

// The first stop of every received message. It tries, in this order: a route
// waiting for the answer to a message the system sent (by the received
// message's responseToMessageId; such a message goes nowhere else), a
// standing route for the message's topic, and the chain of handlers, whose
// answers go back to the sender through the message sender when one is set.
// RouteMessage returns false when none of them took the message, and the
// caller then dispatches it by topic. Every call runs on the logic thread;
// callbacks run inside the router's call and must not remove their own route.

#include <functional>
#include <memory>
#include <string>

#include "MessageBus/EndpointId.h"
#include "MessageBus/MessageId.h"
#include "MessageBus/ToQelMessage.h"
#include "MessageBus/ToQelMessageHandler.h"
#include "Utils/Base/Time.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

class IMessageSender;

class MessageRouter {
public:
    // The answer and the peer it came from, or an error with an empty peer.
    using OnMessageResponseCallback = std::function<void(EndpointId from, util::ValueOrError<ToQelMessage> response)>;
    using OnTopicMessageCallback = std::function<void(ToQelMessage message)>;

    virtual ~MessageRouter() = default;
    // Not owned; null clears it.
    virtual void SetMessageSender(IMessageSender* sender) = 0;
    // Waits up to `timeout` for a message answering `id`; the callback runs
    // exactly once: with the answer, with the time-out's error, or at once
    // with an error when the route cannot be made.
    virtual void AddRouteByResponseToMessageId(
        const MessageId& id, OnMessageResponseCallback callback, Base::TimeDelta timeout) = 0;
    // Drops the route without calling its callback.
    virtual void RemoveRouteByResponseToMessageId(const MessageId& id) = 0;
    virtual bool HasRouteByResponseToMessageId(const MessageId& id) const = 0;
    virtual void AddToQelMessageHandler(std::unique_ptr<ToQelMessageHandler> handler) = 0;
    virtual void AddRouteByMessageTopic(const std::wstring& topic, OnTopicMessageCallback callback) = 0;
    virtual void RemoveRouteByMessageTopic(const std::wstring& topic) = 0;
    virtual bool HasRouteByMessageTopic(const std::wstring& topic) const = 0;
    virtual bool RouteMessage(const EndpointId& from, const ToQelMessage& message) = 0;
};

}  // namespace MessageBus
