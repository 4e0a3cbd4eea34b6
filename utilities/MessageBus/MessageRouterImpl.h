#pragma once

// The message router with response routes guarded by one-shot time-out
// timers from the given creation function. Every RouteMessage call is
// numbered from 0, and its log lines ("MESSAGE_BUS") carry that number. The
// router owns its handlers and its routes' timers, never the sender; routes
// still waiting when it is destroyed are dropped without their callbacks.

#include <cstdint>
#include <map>
#include <set>

#include "MessageBus/MessageRouter.h"
#include "Utils/Threading/LogicThreadChecker.h"
#include "Utils/Timers/Timer.h"

namespace MessageBus {

class MessageRouterImpl : public MessageRouter {
public:
    explicit MessageRouterImpl(Timers::CreateTimerFunction createOneShotTimerFunction);

    void SetMessageSender(IMessageSender* sender) override;
    void AddRouteByResponseToMessageId(
        const MessageId& id, OnMessageResponseCallback callback, Base::TimeDelta timeout) override;
    void RemoveRouteByResponseToMessageId(const MessageId& id) override;
    bool HasRouteByResponseToMessageId(const MessageId& id) const override;
    void AddToQelMessageHandler(std::unique_ptr<ToQelMessageHandler> handler) override;
    void AddRouteByMessageTopic(const std::wstring& topic, OnTopicMessageCallback callback) override;
    void RemoveRouteByMessageTopic(const std::wstring& topic) override;
    bool HasRouteByMessageTopic(const std::wstring& topic) const override;
    bool RouteMessage(const EndpointId& from, const ToQelMessage& message) override;

private:
    struct ResponseRoute {
        OnMessageResponseCallback callback;
        std::unique_ptr<Timers::Timer> timer;
    };

    void OnMessageTimeOut(MessageId id, Timers::Timer* timer);

    Timers::CreateTimerFunction createOneShotTimerFunction_;
    std::map<MessageId, ResponseRoute> routesByResponseToMessageId_;
    IMessageSender* sender_ = nullptr;
    std::map<std::wstring, OnTopicMessageCallback> routesByMessageTopic_;
    std::set<std::unique_ptr<ToQelMessageHandler>> toQelMessageHandlers_;
    std::uint64_t routedMessageCount_ = 0;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace MessageBus
