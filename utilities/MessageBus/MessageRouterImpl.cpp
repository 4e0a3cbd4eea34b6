/*
 * Takes each received message to at most one receiver and keeps the waits for answers.
 * RouteMessage tries the response routes, then the topic routes, then the handlers, and the first
 * that takes the message ends the search. A response route lives in its map together with its
 * timer, so erasing the entry ends both, whether through an answer, a time-out or a removal. All
 * state is used without locks, which is why the public methods check the thread.
 */
#include "MessageBus/MessageRouterImpl.h"

#include "MessageBus/IMessageSender.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace MessageBus {

namespace {

constexpr const char* kMessageRouterCategory = "MESSAGE_BUS";

}  // namespace

MessageRouterImpl::MessageRouterImpl(Timers::CreateTimerFunction createOneShotTimerFunction)
    : createOneShotTimerFunction_(std::move(createOneShotTimerFunction))
{
    // An empty function is reported but kept; every later attempt to add a new response route then
    // fails with the timer error.
    QEL_ASSERT(createOneShotTimerFunction_);
}

void MessageRouterImpl::SetMessageSender(IMessageSender* sender)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The expected use alternates between setting and clearing. Replacing one sender directly by
    // another, or clearing when none is set, is reported, yet the new value is stored all the
    // same.
    if (sender) {
        QEL_ASSERT(!sender_);
    } else {
        QEL_ASSERT(sender_);
    }
    sender_ = sender;
}

void MessageRouterImpl::AddRouteByResponseToMessageId(
    const MessageId& id, OnMessageResponseCallback callback, Base::TimeDelta timeout)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The earlier route for the id stays untouched; only the new callback gets the error, before
    // this call returns.
    if (HasRouteByResponseToMessageId(id)) {
        const std::string text = "Already expecting response to message with id " + base::WideToUTF8(id);
        QEL_LOG(WARNING, kMessageRouterCategory) << text;
        callback(EndpointId(), util::MakeError(text));
        return;
    }
    std::unique_ptr<Timers::Timer> timer;
    if (createOneShotTimerFunction_) {
        // The lambda holds a plain pointer to the router. The route owns the timer and the router
        // owns the route, so the timer goes no later than the router.
        timer =
            createOneShotTimerFunction_(timeout, [this, id](Timers::Timer* firing) { OnMessageTimeOut(id, firing); });
    }
    if (!timer) {
        const std::string text = "Unable to start timer";
        QEL_LOG(WARNING, kMessageRouterCategory) << text;
        callback(EndpointId(), util::MakeError(text));
        return;
    }
    // Stored only once the timer exists, so each registered route has a time limit.
    routesByResponseToMessageId_.emplace(id, ResponseRoute{std::move(callback), std::move(timer)});
}

void MessageRouterImpl::RemoveRouteByResponseToMessageId(const MessageId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(HasRouteByResponseToMessageId(id));
    // Erasing destroys the route's timer too. An unknown id is reported and changes nothing.
    routesByResponseToMessageId_.erase(id);
}

bool MessageRouterImpl::HasRouteByResponseToMessageId(const MessageId& id) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return routesByResponseToMessageId_.count(id) > 0;
}

void MessageRouterImpl::AddToQelMessageHandler(std::unique_ptr<ToQelMessageHandler> handler)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(handler);
    if (handler) {
        // The set orders handlers by pointer address, not by the order of adding, so no handler
        // may rely on being asked before another. Null never gets in, so RouteMessage can call
        // each entry unchecked.
        toQelMessageHandlers_.insert(std::move(handler));
    }
}

void MessageRouterImpl::AddRouteByMessageTopic(const std::wstring& topic, OnTopicMessageCallback callback)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT_MSG(!HasRouteByMessageTopic(topic), L"Already has route for topic '" + topic + L"'");
    // A second callback for a topic is reported and then replaces the first.
    routesByMessageTopic_.insert_or_assign(topic, std::move(callback));
}

void MessageRouterImpl::RemoveRouteByMessageTopic(const std::wstring& topic)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(HasRouteByMessageTopic(topic));
    routesByMessageTopic_.erase(topic);
}

bool MessageRouterImpl::HasRouteByMessageTopic(const std::wstring& topic) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return routesByMessageTopic_.count(topic) > 0;
}

bool MessageRouterImpl::RouteMessage(const EndpointId& from, const ToQelMessage& message)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The first call gets 0. The local copy keeps this call's log lines on one number even if a
    // callback routes another message meanwhile.
    const std::uint64_t n = routedMessageCount_++;
    QEL_LOG(INFO, kMessageRouterCategory)
        << "[" << n << "] Message from " << from << ": " << message.ToLogString() << " " << message.ToJson();

    // Both paths in this block return, so a message that names an earlier id never reaches the
    // topic routes or handlers.
    if (const std::optional<MessageId> responseTo = message.GetResponseToMessageId()) {
        auto route = routesByResponseToMessageId_.find(*responseTo);
        if (route == routesByResponseToMessageId_.end()) {
            QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] Is response to '" << *responseTo << "', no handler";
            return false;
        }
        QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] Is response to '" << *responseTo << "'";
        // Copied because the removal destroys the route. Removing first lets the callback wait on
        // the same id again; in a time-out the route is still there and such a wait is refused.
        OnMessageResponseCallback callback = route->second.callback;
        RemoveRouteByResponseToMessageId(*responseTo);
        callback(from, message);
        return true;
    }

    if (auto route = routesByMessageTopic_.find(message.GetTopic()); route != routesByMessageTopic_.end()) {
        QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] Served by route";
        // Called in place in the map, without a copy, so the callback must not remove or replace
        // its own topic's route.
        route->second(message);
        return true;
    }

    if (!message.GetPayload().GetAction()) {
        QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] Messagge payload missing action, dispatching";
        return false;
    }

    for (const std::unique_ptr<ToQelMessageHandler>& handler : toQelMessageHandlers_) {
        std::optional<util::ValueOrError<QelMessagePayload>> result = handler->OnToQelMessage(message);
        // No result means the handler declines. An error is still an answer: it ends the search
        // and goes back as a failed response.
        if (!result) {
            continue;
        }
        QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] Served by '" << handler->GetName() << "'";
        const FromQelMessage response = result->has_error() ? message.CreateErrorResponse(result->get_error())
                                                            : message.CreateSuccessResponse(result->get_value());
        QEL_LOG(INFO, kMessageRouterCategory)
            << "[" << n << "] Response " << response.ToLogString() << " " << response.ToJson();
        if (sender_) {
            // With an empty callback nobody learns how the send ended; the true returned below
            // means handled, not delivered.
            const IMessageSender::Id id = sender_->Send(from, response, {});
            QEL_LOG(WARNING, kMessageRouterCategory) << "[" << n << "] Response scheduled with id " << id;
        } else {
            QEL_LOG(WARNING, kMessageRouterCategory) << "[" << n << "] Unable to send response";
        }
        return true;
    }

    QEL_LOG(INFO, kMessageRouterCategory) << "[" << n << "] No route, dispatching";
    return false;
}

// The id comes by value, so it stays valid when the final removal destroys the route and its
// timer.
void MessageRouterImpl::OnMessageTimeOut(MessageId id, Timers::Timer* /*timer*/)
{
    auto it = routesByResponseToMessageId_.find(id);
    QEL_ASSERT(it != routesByResponseToMessageId_.end());
    if (it == routesByResponseToMessageId_.end()) {
        return;
    }
    const std::string text = "Message response timed out for message with id " + base::WideToUTF8(id);
    QEL_LOG(WARNING, kMessageRouterCategory) << text;
    // A copy: the callback is called while its route is still registered, and
    // must outlive anything it does to the route.
    OnMessageResponseCallback callback = it->second.callback;
    callback(EndpointId(), util::MakeError(text));
    RemoveRouteByResponseToMessageId(id);
}

}  // namespace MessageBus
