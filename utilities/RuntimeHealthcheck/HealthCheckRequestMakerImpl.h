#pragma once

// The request maker of HealthCheckRequestMaker over the endpoint registry it
// observes. The timer and the sender's callback each hold a reference, so it
// lives until both are done.

#include <memory>
#include <optional>

#include "RuntimeHealthcheck/HealthCheckRequestMaker.h"
#include "Utils/Threading/LogicThreadChecker.h"

class HealthCheckRequestMakerImpl : public HealthCheckRequestMaker,
                                    public MessageBus::EndpointIdRegistry::Observer,
                                    public std::enable_shared_from_this<HealthCheckRequestMakerImpl> {
public:
    // Registers itself as the registry's observer.
    HealthCheckRequestMakerImpl(MessageBus::EndpointIdRegistry* endpointRegistry,
        MessageBus::IMessageSender* messageSender, Timers::CreateTimerFunction createOneShotTimerFunction);
    // Asserts that Shutdown came first.
    ~HealthCheckRequestMakerImpl() override;

    void Shutdown() override;
    void PerformRequest(const App::ApplicationId& applicationId, ResponseCallback callback) override;

    void OnEndpointIdSet(const App::ApplicationId& applicationId, const EndpointId& endpointId) override;
    void OnEndpointIdUnset(const App::ApplicationId& applicationId) override;

private:
    void OnEndpointIdResolved(const EndpointId& endpointId);
    void OnEndpointIdResolveTimeout(Timers::Timer* timer);
    void OnMessageBusResponse(
        MessageBus::IMessageSender::Id requestId, EndpointId from, util::ValueOrError<MessageBus::ToQelMessage> answer);
    void NotifyCallback(ResponseType response);

    MessageBus::EndpointIdRegistry* endpointRegistry_;
    MessageBus::IMessageSender* messageSender_;
    Timers::CreateTimerFunction createOneShotTimerFunction_;
    ResponseCallback callback_;
    std::optional<App::ApplicationId> pendingApplicationId_;
    std::unique_ptr<Timers::Timer> endpointIdResolveTimer_;
    std::optional<MessageBus::IMessageSender::Id> messageBusRequestId_;
    // Bound to the logic thread, which makes it; the public methods that read
    // or change state check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};
