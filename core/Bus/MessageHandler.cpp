/*
 * Holds the mode logic and, under one lock, decides whether a received text is stored, dropped or
 * passed on to the dispatcher. The transport calls MaybePassDelegationMessageToStorage when a
 * message is received and carries the resulting Intake to OnIncomingMessage on the logic thread;
 * the two calls must be paired, or the count of waiting hand-overs does not return to zero.
 * Broadcasts go out through the same dispatcher, once per endpoint.
 */
#include "Bus/MessageHandler.h"

#include <memory>
#include <unordered_set>

#include "App/AppUniqueLogIdProvider.h"
#include "Bus/MessageHandlerMac.h"
#include "Delegation/DelegationMessage.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "MessageBus/TopicNames.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr const char* kCategory = "MESSAGE_HANDLER";
constexpr const wchar_t* kMessagingIdentifier = L"CorvaneQEL_Messaging";

}  // namespace

void MessageHandler::InitParams::Validate() const
{
    QEL_ASSERT(messageDispatcher);
    QEL_ASSERT(endpointIdRegistry);
}

std::unique_ptr<MessageHandler> MessageHandler::Create()
{
    return std::make_unique<MessageHandlerMac>();
}

MessageHandler::~MessageHandler() = default;

void MessageHandler::StoreInitParams(InitParams params)
{
    std::lock_guard lock(m_mutex);
    m_initParams = std::move(params);
}

MessageHandler::Mode MessageHandler::SwitchToModeIfNeeded(Mode mode)
{
    std::lock_guard lock(m_mutex);
    QEL_ASSERT(m_initParams);
    // The assertion does not end the call, so a handler without parameters answers with the
    // requested mode, which looks to the caller like no change.
    if (!m_initParams) {
        return mode;
    }
    const Mode previous = m_initParams->mode;
    if (previous == mode) {
        return previous;
    }
    QEL_LOG(INFO, kCategory) << ModeToString(previous) << " -> " << ModeToString(mode);
    m_initParams->mode = mode;
    return previous;
}

bool MessageHandler::HasHandOverWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_handOversWaiting != 0;
}

MessageHandler::Intake MessageHandler::MaybePassDelegationMessageToStorage(const std::wstring& message)
{
    // Parsing touches no shared state, so it is done before the lock is taken and does not hold up
    // a mode switch.
    const auto read = Delegation::ParseDelegationMessage(message);
    const bool delegation = read.has_value();
    std::lock_guard lock(m_mutex);
    // A handler without parameters treats the message as in NORMAL_MODE and passes it on.
    if (!m_initParams || m_initParams->mode == NORMAL_MODE) {
        // Only a second instance's command line is a hand-over: other
        // messages in NORMAL_MODE wait for nothing.
        if (!delegation || read.get_value().GetTopic() != MessageBus::Topics::kDelegateAction) {
            return Intake::Message;
        }
        QEL_LOG(INFO, kCategory) << "Received delegation message; it waits for the logic thread";
        ++m_handOversWaiting;
        return Intake::HandOver;
    }
    if (delegation) {
        QEL_LOG(INFO, kCategory) << "Storing delegation message: " << message;
        DelegationMessageStorageFactory::GetForContext()->AddDelegationMessage(message);
        return Intake::Consumed;
    }
    QEL_LOG(WARNING, kCategory) << "MessageHandler received unexpected message in startup mode: " << message;
    return Intake::Consumed;
}

void MessageHandler::OnIncomingMessage(const EndpointId& from, const std::wstring& message, Intake intake)
{
    // A hand-over waits no more once dispatched, also when the dispatcher
    // throws.
    const std::unique_ptr<MessageHandler, void (*)(MessageHandler*)> dispatched(
        intake == Intake::HandOver ? this : nullptr, [](MessageHandler* handler) {
            // Runs when the pointer leaves scope, after OnMessage. The deleter frees nothing and
            // only lowers the count; for the other intakes the pointer is null and unique_ptr
            // skips it.
            std::lock_guard lock(handler->m_mutex);
            --handler->m_handOversWaiting;
        });
    QEL_ASSERT(m_initParams);
    QEL_ASSERT(m_initParams && m_initParams->messageDispatcher);
    if (m_initParams && m_initParams->messageDispatcher) {
        // Called without the mode's lock, which is not recursive, so the dispatcher may switch
        // modes or ask HasHandOverWaiting from inside. The hand-over being dispatched still counts
        // at that point.
        m_initParams->messageDispatcher->OnMessage(from, message);
    }
}

void MessageHandler::BroadcastEventToApps(const std::wstring& action, const Base::QelValue::Dict& payload) const
{
    QEL_ASSERT(m_initParams);
    if (!m_initParams || !m_initParams->endpointIdRegistry || !m_initParams->messageDispatcher) {
        return;
    }
    std::unordered_set<EndpointId> served;
    for (const App::ApplicationId& id : m_initParams->endpointIdRegistry->GetApplicationIds()) {
        const std::optional<EndpointId> endpointId = m_initParams->endpointIdRegistry->Get(id);
        QEL_ASSERT(endpointId);
        // Applications can share an endpoint: two ids at "/tmp/runtime-1" and one at
        // "/tmp/runtime-2" lead to two sends, not three.
        if (!endpointId || !served.insert(*endpointId).second) {
            continue;
        }
        QEL_LOG(INFO, "VERBOSE") << GetAppLogPrefix(id) << "Broadcasting message to " << *endpointId
                                 << " for app: " << id;
        m_initParams->messageDispatcher->SendSystemTopicMessage(action, payload, *endpointId);
    }
}

std::string ModeToString(MessageHandler::Mode mode)
{
    switch (mode) {
    case MessageHandler::STARTUP_MODE:
        return "STARTUP_MODE";
    case MessageHandler::NORMAL_MODE:
        return "NORMAL_MODE";
    case MessageHandler::SHUTDOWN_MODE:
        return "SHUTDOWN_MODE";
    }
    // Reached only by a value that is none of the enumerators.
    QEL_ASSERT(false);
    return "UNKNOWN";
}

EndpointId GetMessagingEndpointId()
{
    // Built from the constant alone, so an instance that has no handler can ask for it too.
    return EndpointId(MessageHandlerMac::SocketPathOf(kMessagingIdentifier));
}
