/*
 * Brings the text of an incoming message to the code that serves its topic. The text is parsed
 * once, and the router's registered routes get the first chance at it, as an ordinary message and
 * then as a delegation message. What the router declines is validated and looked up in a fixed
 * topic table, whose entry calls a method or a topic delegate. A message that fails to parse, to
 * validate or to match a topic is logged and dropped. Outgoing system and application messages
 * take neither path and go straight to TopicDelegate.
 */
#include "MessageBus/MessageDispatcher.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Delegation/DelegationMessage.h"
#include "MessageBus/MessageRouterImpl.h"
#include "MessageBus/TopicNames.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Timers/Timer.h"

// The topics served here, in the order they are compared: "messageId" is
// required on "app-assets", "application" and "system", and the text of an
// "application" message is not logged as incoming.
const std::array<MessageDispatcher::TopicRoute, 5> MessageDispatcher::kTopicRoutes = {{
    {MessageBus::Topics::kApplicationEvent, false, true,
        [](MessageDispatcher& self, const TopicMessage& message) {
            // The one entry that uses readId, the id found by the router's reading; it is empty
            // when that reading failed.
            self.HandleAppEvent(message.payload, message.sender, message.readId);
        }},
    {MessageBus::Topics::kAppAssets, true, true,
        [](MessageDispatcher& self, const TopicMessage& message) {
            self.OnAppAssetMessage(message.messageId, message.payload, message.sender);
        }},
    {MessageBus::Topics::kCleanup, false, true,
        [](MessageDispatcher& self, const TopicMessage& message) { self.CleanupService(message.payload); }},
    {MessageBus::Topics::kApplication, true, false,
        [](MessageDispatcher& self, const TopicMessage& message) {
            self.m_applicationTopicDelegate->HandleIncomingTopic(message.payload, message.sender, message.messageId);
        }},
    {MessageBus::Topics::kSystem, true, true,
        [](MessageDispatcher& self, const TopicMessage& message) {
            self.m_systemTopicDelegate.HandleIncomingTopic(message.payload, message.sender, message.messageId);
        }},
}};

MessageDispatcher::MessageDispatcher(
    MessageHandler* messageHandler, std::unique_ptr<MessageBus::MessageRouter> messageRouter)
    : m_messageHandler(messageHandler),
      m_messageRouter(std::move(messageRouter)),
      m_applicationTopicDelegate(std::make_shared<ApplicationTopicDelegate>())
{
    QEL_ASSERT(m_messageRouter);
}

MessageDispatcher::~MessageDispatcher() = default;

MessageBus::MessageRouter* MessageDispatcher::GetMessageRouter()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The dispatcher keeps ownership. A holder of this pointer that removes its route on
    // destruction, as DelegateActionHandler does, must go before the dispatcher.
    return m_messageRouter.get();
}

bool MessageDispatcher::OfferToRouter(
    const EndpointId& sender, const Base::QelValue::Dict& document, std::optional<MessageBus::MessageId>& readId)
{
    if (const auto read = MessageBus::ToQelMessage::FromDocument(document); !read.has_error()) {
        // Set before routing and kept when the router declines, so that OnMessage can hand the id
        // to the topic table.
        readId = read.get_value().GetId();
        if (m_messageRouter->RouteMessage(sender, read.get_value())) {
            QEL_LOG(INFO, "GENERAL") << "MessageDispatcher::OnMessage(): Message served by router: " << sender << " "
                                     << read.get_value().ToLogString();
            return true;
        }
    }
    // Reached when the first reading failed or found no taker. A document that can be read both
    // ways is thus offered twice, and the first taker ends the search.
    if (const auto read = Delegation::DelegationMessageFromDocument(document); !read.has_error()) {
        if (m_messageRouter->RouteMessage(sender, read.get_value())) {
            QEL_LOG(INFO, "GENERAL") << "MessageDispatcher::OnMessage(): Delegation message served by router: "
                                     << sender << " " << read.get_value().ToLogString();
            return true;
        }
    }
    return false;
}

void MessageDispatcher::OnMessage(const EndpointId& sender, const std::wstring& message)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_LOG(INFO, "VERBOSE") << "MessageDispatcher::OnMessage - incoming message";
    // The message's one parse: every reading below takes this value.
    const util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(message);
    std::optional<MessageBus::MessageId> readId;
    // The router comes before the validation below, so a routed message need not meet the rules
    // for table topics.
    if (!parsed.has_error() && OfferToRouter(sender, parsed.get_value(), readId)) {
        return;
    }
    if (parsed.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Unable to parse incoming message: " << parsed.get_error()
                                    << "; Message: " << message;
        return;
    }
    const Base::QelValue::Dict& dict = parsed.get_value();
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    // "messageId" may be absent or null here because the need for it depends on the topic, which
    // is looked up later; any other value must be a string.
    stencil.RequireString(L"topic", Options().MustExist())
        .RequireDict(L"payload", Options().MustExist(), Base::ValueDictStencil())
        .RequireString(L"messageId", Options().MayBeMissing().CanBeNull())
        .For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Validation failed: " << valid.get_error()
                                    << "; Message: " << Log::OutsideValue(dict);
        return;
    }
    const std::wstring topic = stencil.GetString(L"topic");
    // The validation above guarantees a dictionary under "payload", so the pointer can be used
    // without a test.
    const Base::QelValue::Dict payload = *dict.FindDict(L"payload");
    const auto route = std::find_if(kTopicRoutes.begin(), kTopicRoutes.end(),
        [&topic](const TopicRoute& candidate) { return topic == candidate.topic; });
    const bool known = route != kTopicRoutes.end();

    std::wstring messageId;
    if (known && route->requiresMessageId) {
        const std::wstring* id = dict.FindString(L"messageId");
        // A null "messageId" passes the validation but gives no string, so it is stopped here for
        // the topics that need one.
        if (!id) {
            QEL_LOG(WARNING, "VERBOSE") << "Validation failed: Message does not contain a valid 'messageId' field: "
                                        << Log::OutsideValue(dict);
            return;
        }
        messageId = *id;
    }
    // The order of the test matters: for an unknown topic, route is the end iterator and must not
    // be read.
    if (!known || route->logsIncoming) {
        QEL_LOG(INFO, "VERBOSE") << "Incoming Message from " << sender << "\n\t" << message;
    }
    if (!known) {
        QEL_LOG(ERROR, "VERBOSE") << "Unknown topic: " << topic;
        return;
    }
    // messageId stays empty for topics that do not require it, even if the sender supplied one.
    route->handle(*this, TopicMessage{sender, payload, messageId, readId});
}

void MessageDispatcher::SendSystemTopicMessage(
    const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    TopicDelegate::SendTopicMessage(MessageBus::Topics::kSystem, action, payload, receiver, true, std::wstring());
}

void MessageDispatcher::SendApplicationTopicMessage(
    const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    TopicDelegate::SendTopicMessage(MessageBus::Topics::kApplication, action, payload, receiver, true, std::wstring());
}

std::unique_ptr<IMessageDispatcher> MakeMessageDispatcher(MessageHandler& messageHandler)
{
    // Each dispatcher gets a router of its own. The message handler is passed by address, so it
    // has to outlive the dispatcher.
    return std::make_unique<MessageDispatcher>(
        &messageHandler, std::make_unique<MessageBus::MessageRouterImpl>(Timers::g_create_one_shot_timer));
}
