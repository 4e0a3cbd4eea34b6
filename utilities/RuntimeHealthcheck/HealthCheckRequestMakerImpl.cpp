/*
 * Runs one health check request as a chain of callbacks: look up the endpoint or wait for it, send
 * the message, read the answer, call back. The members tell the stage: a pending application id
 * with a timer means waiting for the endpoint, a message id means waiting for the answer, and with
 * none of these and no callback the object is idle. Each way out clears its stage first and then
 * ends in NotifyCallback, which asserts just that.
 */
#include "RuntimeHealthcheck/HealthCheckRequestMakerImpl.h"

#include <utility>

#include "App/AppUniqueLogIdProvider.h"
#include "MessageBus/FromQelMessage.h"
#include "MessageBus/TopicNames.h"
#include "RuntimeHealthcheck/RuntimeHealthCheckResponseQelMessagePayload.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr char kRequestMakerCategory[] = "HEALTHCHECK_REQUEST_MAKER";
constexpr auto kEndpointWait = Base::TimeDelta::FromSeconds(5);
constexpr auto kAnswerWait = Base::TimeDelta::FromSeconds(30);

}  // namespace

std::shared_ptr<HealthCheckRequestMaker> HealthCheckRequestMaker::Create(
    MessageBus::EndpointIdRegistry* endpointRegistry, MessageBus::IMessageSender* messageSender,
    Timers::CreateTimerFunction createOneShotTimerFunction)
{
    // The object must be owned by a shared_ptr, because requests call shared_from_this to keep it
    // alive.
    return std::make_shared<HealthCheckRequestMakerImpl>(
        endpointRegistry, messageSender, std::move(createOneShotTimerFunction));
}

HealthCheckRequestMakerImpl::HealthCheckRequestMakerImpl(MessageBus::EndpointIdRegistry* endpointRegistry,
    MessageBus::IMessageSender* messageSender, Timers::CreateTimerFunction createOneShotTimerFunction)
    : endpointRegistry_(endpointRegistry),
      messageSender_(messageSender),
      createOneShotTimerFunction_(std::move(createOneShotTimerFunction))
{
    QEL_ASSERT(endpointRegistry_);
    QEL_ASSERT(messageSender_);
    QEL_ASSERT(createOneShotTimerFunction_);
    QEL_LOG(INFO, kRequestMakerCategory) << "Created";
    if (endpointRegistry_) {
        endpointRegistry_->AddObserver(this);
    }
}

HealthCheckRequestMakerImpl::~HealthCheckRequestMakerImpl()
{
    QEL_ASSERT(!endpointRegistry_);
    QEL_ASSERT(!messageSender_);
    QEL_LOG(INFO, kRequestMakerCategory) << "Destroyed";
}

void HealthCheckRequestMakerImpl::PerformRequest(const App::ApplicationId& applicationId, ResponseCallback callback)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(callback);
    // Together these asserts state that the object is idle: a second request may not begin while
    // one is open.
    QEL_ASSERT(!callback_);
    QEL_ASSERT(!pendingApplicationId_);
    QEL_ASSERT(!endpointIdResolveTimer_);
    QEL_ASSERT(!messageBusRequestId_);
    QEL_LOG(INFO, kRequestMakerCategory) << GetAppLogPrefix(applicationId) << "PerformRequest '" << applicationId
                                         << "'";
    // Stored before the first check, since even the early errors are delivered through the member.
    callback_ = std::move(callback);
    if (applicationId.empty()) {
        NotifyCallback(util::MakeError("Empty application ID"));
        return;
    }
    if (const std::optional<EndpointId> endpoint = endpointRegistry_->Get(applicationId)) {
        OnEndpointIdResolved(*endpoint);
        return;
    }
    pendingApplicationId_ = applicationId;
    // The function holds a reference to this object, which in turn owns the timer; resetting the
    // timer when the wait ends breaks that circle.
    endpointIdResolveTimer_ = createOneShotTimerFunction_(
        kEndpointWait, [self = shared_from_this()](Timers::Timer* timer) { self->OnEndpointIdResolveTimeout(timer); });
    if (!endpointIdResolveTimer_) {
        // Cleared first, because NotifyCallback asserts it and a later OnEndpointIdSet would
        // otherwise send a request nobody waits for.
        pendingApplicationId_.reset();
        NotifyCallback(util::MakeError("Unable to start timer"));
    }
}

void HealthCheckRequestMakerImpl::OnEndpointIdSet(const App::ApplicationId& applicationId, const EndpointId& endpointId)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_LOG(INFO, kRequestMakerCategory) << GetAppLogPrefix(applicationId) << "OnEndpointIdSet: '" << applicationId
                                         << "' -> '" << endpointId << "'";
    // An empty optional equals no id, so this also turns away updates that come while idle or
    // after the request was sent.
    if (pendingApplicationId_ != applicationId) {
        return;
    }
    QEL_ASSERT(endpointIdResolveTimer_);
    pendingApplicationId_.reset();
    OnEndpointIdResolved(endpointId);
}

// A lost endpoint changes nothing: a waiting request still has its timer, and a sent one ends
// through the sender.
void HealthCheckRequestMakerImpl::OnEndpointIdUnset(const App::ApplicationId&) { }

void HealthCheckRequestMakerImpl::OnEndpointIdResolved(const EndpointId& endpointId)
{
    QEL_ASSERT(!messageBusRequestId_);
    QEL_LOG(INFO, kRequestMakerCategory) << "OnEndpointIdResolved: '" << endpointId << "'";
    // Ends the five-second wait; does nothing when PerformRequest found the endpoint at once.
    endpointIdResolveTimer_.reset();
    MessageBus::QelMessagePayload payload;
    payload.SetAction(L"perform-runtime-health-check");
    const util::ValueOrError<MessageBus::FromQelMessage> request = MessageBus::FromQelMessage::Create(
        std::nullopt, MessageBus::Topics::kSystem, MessageBus::FromQelMessage::Addressing::Broadcast, payload);
    QEL_ASSERT(request.has_value());
    // The sender has to answer after this call returns, not inside it: OnMessageBusResponse
    // asserts the id that is stored here. The message is marked broadcast yet goes to this one
    // endpoint.
    messageBusRequestId_ = messageSender_->SendAndWaitForResponse(
        endpointId, request.get_value(),
        [self = shared_from_this()](
            MessageBus::IMessageSender::Id id, EndpointId from, util::ValueOrError<MessageBus::ToQelMessage> answer) {
            self->OnMessageBusResponse(id, std::move(from), std::move(answer));
        },
        kAnswerWait);
}

void HealthCheckRequestMakerImpl::OnEndpointIdResolveTimeout(Timers::Timer* timer)
{
    QEL_ASSERT(endpointIdResolveTimer_.get() == timer);
    QEL_ASSERT(pendingApplicationId_);
    QEL_LOG(INFO, kRequestMakerCategory) << "OnEndpointIdResolveTimeout";
    endpointIdResolveTimer_.reset();
    pendingApplicationId_.reset();
    NotifyCallback(util::MakeError("Endpoint ID resolve timeout"));
}

void HealthCheckRequestMakerImpl::OnMessageBusResponse(
    MessageBus::IMessageSender::Id requestId, EndpointId from, util::ValueOrError<MessageBus::ToQelMessage> answer)
{
    QEL_ASSERT(messageBusRequestId_);
    QEL_ASSERT(*messageBusRequestId_ == requestId);
    QEL_LOG(INFO, kRequestMakerCategory) << "OnMessageBusResponse: ID=" << requestId << " from '" << from << "'";
    messageBusRequestId_.reset();
    if (answer.has_error()) {
        NotifyCallback(util::MakeError("Request error: " + answer.get_error()));
        return;
    }
    // An answer that arrived can still be refused here, for example with 'Response parsing error:
    // Unexpected action' when it carries a different action.
    util::ValueOrError<RuntimeHealthCheckResponseQelMessagePayload> parsed =
        RuntimeHealthCheckResponseQelMessagePayload::FromPayload(answer->GetPayload());
    if (parsed.has_error()) {
        NotifyCallback(util::MakeError("Response parsing error: " + parsed.get_error()));
        return;
    }
    NotifyCallback(std::move(parsed).get_value().testResults);
}

void HealthCheckRequestMakerImpl::NotifyCallback(ResponseType response)
{
    QEL_ASSERT(callback_);
    QEL_ASSERT(!messageBusRequestId_);
    QEL_ASSERT(!endpointIdResolveTimer_);
    QEL_ASSERT(!pendingApplicationId_);
    if (response.has_error()) {
        QEL_LOG(INFO, kRequestMakerCategory) << "NotifyCallback: Error: " << response.get_error();
    } else {
        QEL_LOG(INFO, kRequestMakerCategory)
            << "NotifyCallback: OK: Response item count: " << response.get_value().size();
    }
    // The member is emptied before the call because the callback may start a new request, which
    // asserts an empty callback_ and fills it. The explicit nullptr is needed since a moved-from
    // std::function has no specified content.
    ResponseCallback callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) {
        callback(std::move(response));
    }
}

void HealthCheckRequestMakerImpl::Shutdown()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_LOG(INFO, kRequestMakerCategory) << "Shutdown";
    // The registry and the sender are let go of before the callback runs, so
    // a callback that shuts this object down again finds nothing left to do.
    if (MessageBus::EndpointIdRegistry* registry = std::exchange(endpointRegistry_, nullptr)) {
        registry->RemoveObserver(this);
    }
    // The local copy lets Cancel still reach the sender after the member is null.
    MessageBus::IMessageSender* sender = std::exchange(messageSender_, nullptr);
    endpointIdResolveTimer_.reset();
    if (messageBusRequestId_ && sender) {
        sender->Cancel(*messageBusRequestId_);
    }
    pendingApplicationId_.reset();
    messageBusRequestId_.reset();
    // Skipped when no request is open, and on a second Shutdown, which finds null and empty
    // members and just logs.
    if (callback_) {
        NotifyCallback(util::MakeError("Shutdown"));
    }
    callback_ = nullptr;
}
