#pragma once

// The dispatcher of the program's message handlers. Every received message
// is parsed as JSON once, and every reading below takes that document: it is
// offered to the router first, as read and once more as a delegation message
// (under the placeholder id); what the router does not take is checked
// ("topic" a string, "payload" an object, "messageId" required on the
// "app-assets", "application" and "system" topics) and dispatched by its
// exact topic through one table (kTopicRoutes): application events drive the
// app registry, the endpoint-id registry, the relauncher and the runtime
// process registry; "app-assets" requests are answered with an error (no
// asset work is done); "cleanup" hands the folders a runtime names to the
// runtime-process directories cleaner, which confines and removes them when
// that process stops; the "application" and "system" topics go to the topic
// delegates the dispatcher owns. It never fails outward. Logic thread only
// (checked in Debug builds); the message handler owns it and outlives it.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Bus/IMessageDispatcher.h"
#include "MessageBus/MessageId.h"
#include "MessageBus/MessageRouter.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "MessageBus/Topics/SystemTopicDelegate.h"
#include "Utils/Threading/LogicThreadChecker.h"

class CorvaneApp;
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
    // What a topic's handler receives of a message that passed the checks.
    struct TopicMessage {
        const EndpointId& sender;
        const Base::QelValue::Dict& payload;
        // The "messageId" text on topics that require one, else empty.
        const std::wstring& messageId;
        // The id of the message as read by the router's reading, if it read.
        const std::optional<MessageBus::MessageId>& readId;
    };
    // One topic served by the dispatcher and its handler.
    struct TopicRoute {
        const wchar_t* topic;
        bool requiresMessageId;
        // Whether the message's text is logged as incoming before it is handled.
        bool logsIncoming;
        void (*handle)(MessageDispatcher& self, const TopicMessage& message);
    };
    static const std::array<TopicRoute, 5> kTopicRoutes;

    // True when the router took the message, read from the parsed document as
    // a bus message, then as a delegation message; the id of the message as
    // read, when it reads as a bus message, goes to `readId`.
    bool OfferToRouter(
        const EndpointId& sender, const Base::QelValue::Dict& document, std::optional<MessageBus::MessageId>& readId);

    // A runtime's report on one of its applications ("application-event");
    // the id of the message, when it had one, answers a "load-error".
    void HandleAppEvent(
        const Base::QelValue::Dict& payload, const EndpointId& sender, std::optional<MessageBus::MessageId> messageId);
    void HandleStartedEvent(const Base::QelValue::Dict& payload, std::shared_ptr<CorvaneApp> app);
    // Its load-error reply ("load-error-response") through the program's
    // message sender, when it has one.
    void AnswerLoadError(
        const EndpointId& sender, const MessageBus::MessageId& messageId, const std::shared_ptr<CorvaneApp>& app) const;
    // An "app-assets" request: answered with an error, within 200 ms.
    void OnAppAssetMessage(
        const std::wstring& messageId, const Base::QelValue::Dict& payload, const EndpointId& sender) const;
    // A "cleanup": the folders to remove once the named runtime process has
    // stopped.
    void CleanupService(const Base::QelValue::Dict& payload) const;

    MessageHandler* m_messageHandler;
    std::unique_ptr<MessageBus::MessageRouter> m_messageRouter;
    std::shared_ptr<ApplicationTopicDelegate> m_applicationTopicDelegate;
    SystemTopicDelegate m_systemTopicDelegate;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

// The dispatcher maker of the program's message handlers: a dispatcher over
// a new router with the process's one-shot timers.
std::unique_ptr<IMessageDispatcher> MakeMessageDispatcher(MessageHandler& messageHandler);
