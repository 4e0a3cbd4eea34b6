#pragma once

// The dispatcher of the program's message handlers. Every received message
// is offered to the router first, as read and once more as a delegation
// message (under the placeholder id); what the router does not take is
// checked ("topic" a string, "payload" an object, "messageId" required on
// the "application" and "system" topics) and dispatched by its exact topic
// to the topic delegates the dispatcher owns. It never answers a message
// itself and never fails outward. Logic thread only; the message handler
// owns it and outlives it.

#include <memory>

#include "MessageBus/IMessageDispatcher.h"
#include "MessageBus/MessageRouter.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "MessageBus/Topics/SystemTopicDelegate.h"

class MessageHandler;

class MessageDispatcher : public IMessageDispatcher {
public:
    // A null router is reported as an assertion; such a dispatcher must not
    // be used.
    MessageDispatcher(MessageHandler* messageHandler, std::unique_ptr<MessageBus::MessageRouter> messageRouter);
    ~MessageDispatcher() override;

    MessageBus::MessageRouter* GetMessageRouter() override;
    void OnMessage(const EndpointId& sender, const std::wstring& message) override;
    // One broadcast message on the topic with a new id; an empty action
    // sends nothing.
    void SendSystemTopicMessage(
        const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver) override;
    void SendApplicationTopicMessage(
        const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver) override;

private:
    // True when the router took the message.
    bool OfferToRouter(const EndpointId& sender, const std::wstring& message);

    MessageHandler* m_messageHandler;
    std::unique_ptr<MessageBus::MessageRouter> m_messageRouter;
    std::shared_ptr<ApplicationTopicDelegate> m_applicationTopicDelegate;
    SystemTopicDelegate m_systemTopicDelegate;
};

// The dispatcher maker of the program's message handlers: a dispatcher over
// a new router with the process's one-shot timers.
std::unique_ptr<IMessageDispatcher> MakeMessageDispatcher(MessageHandler& messageHandler);
