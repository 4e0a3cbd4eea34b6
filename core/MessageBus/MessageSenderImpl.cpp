/*
 * Keeps an entry in m_pending for each Id from the call that makes it until its callback is run,
 * and treats that entry as the right to report. The sending calls add the entry and queue the
 * send; queued work looks the Id up again and does nothing if it is gone, so erasing an entry is
 * enough to silence it. An answer, a time-out and a failed send of a waiting request all pass
 * through OnRouteEnded, which queues the callback.
 */
#include "MessageBus/MessageSenderImpl.h"

#include <utility>

namespace MessageBus {

namespace {

constexpr auto kSendTimeout = Base::TimeDelta::FromSeconds(1);

}  // namespace

MessageSenderImpl::MessageSenderImpl(MessageHandler* handler, MessageRouter* router)
    : m_handler(handler), m_router(router)
{
}

MessageSenderImpl::~MessageSenderImpl()
{
    Shutdown();
}

void MessageSenderImpl::Shutdown()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Cancel erases the entry, so the loop takes the first one afresh each time instead of keeping
    // an iterator.
    while (!m_pending.empty()) {
        Cancel(m_pending.begin()->first);
    }
}

IMessageSender::Id MessageSenderImpl::Send(
    const EndpointId& to, const FromQelMessage& message, OnMessageSentCallback callback)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const Id id = m_nextId++;
    m_pending[id] = Pending{message.GetId(), std::move(callback), {}, false};
    PostSend(id, to, message);
    return id;
}

IMessageSender::Id MessageSenderImpl::SendAndWaitForResponse(
    const EndpointId& to, const FromQelMessage& message, OnResponseCallback callback, Base::TimeDelta timeout)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const Id id = m_nextId++;
    m_pending[id] = Pending{message.GetId(), {}, std::move(callback), true};
    // The entry is stored as routed beforehand because the route may end inside this call;
    // OnRouteEnded then clears the flag, and the queued send is skipped.
    m_router->AddRouteByResponseToMessageId(
        message.GetId(),
        [this, id](EndpointId from, util::ValueOrError<ToQelMessage> response) {
            OnRouteEnded(id, std::move(from), std::move(response));
        },
        timeout);
    PostSend(id, to, message);
    return id;
}

void MessageSenderImpl::Cancel(const Id& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        return;
    }
    RemoveRoute(it->second);
    m_pending.erase(it);
}

void MessageSenderImpl::RemoveRoute(Pending& pending)
{
    if (pending.routed && m_router->HasRouteByResponseToMessageId(pending.messageId)) {
        m_router->RemoveRouteByResponseToMessageId(pending.messageId);
    }
    pending.routed = false;
}

void MessageSenderImpl::PostSend(Id id, const EndpointId& to, const FromQelMessage& message)
{
    // The JSON is made now, so the caller's message need not live until the task runs.
    PostTask([this, id, to, json = message.ToJson()] {
        auto it = m_pending.find(id);
        // Cancelled, or the wait ended before the send (the route could not
        // be made).
        if (it == m_pending.end() || (it->second.onResponse && !it->second.routed)) {
            return;
        }
        OnSent(id, m_handler->SendMessage(to, json, kSendTimeout));
    });
}

void MessageSenderImpl::OnSent(Id id, util::VoidOrError result)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end()) {
        return;
    }
    if (it->second.onResponse) {
        // A request that was sent is not finished: its entry stays until the route ends.
        if (!result.has_error()) {
            return;
        }
        RemoveRoute(it->second);
        OnRouteEnded(id, EndpointId(), util::MakeError(result.get_error()));
        return;
    }
    // The callback is moved out and the entry erased first, so the callback can call this sender
    // again without meeting a half-finished entry.
    OnMessageSentCallback callback = std::move(it->second.onSent);
    m_pending.erase(it);
    if (callback) {
        callback(id, std::move(result));
    }
}

void MessageSenderImpl::OnRouteEnded(Id id, EndpointId from, util::ValueOrError<ToQelMessage> response)
{
    auto it = m_pending.find(id);
    if (it != m_pending.end()) {
        // The router drops the route itself.
        it->second.routed = false;
    }
    PostTask([this, id, from = std::move(from), response = std::move(response)]() mutable {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) {
            return;
        }
        OnResponseCallback callback = std::move(it->second.onResponse);
        m_pending.erase(it);
        callback(id, std::move(from), std::move(response));
    });
}

void MessageSenderImpl::PostTask(std::function<void()> task)
{
    // m_alive goes with the sender, so tasks still queued at that point find the weak pointer
    // expired and do not run.
    m_handler->PostTaskOnMainThread([alive = std::weak_ptr<char>(m_alive), task = std::move(task)] {
        if (!alive.expired()) {
            task();
        }
    });
}

}  // namespace MessageBus
