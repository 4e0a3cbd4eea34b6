#include "MessageBus/MessageDispatcher.h"

#include <optional>
#include <utility>

#include "Delegation/DelegationMessage.h"
#include "MessageBus/MessageRouterImpl.h"
#include "MessageBus/ToQelMessage.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Timers/Timer.h"

namespace {

constexpr const wchar_t* kApplicationEventTopic = L"application-event";
constexpr const wchar_t* kAppAssetsTopic = L"app-assets";
constexpr const wchar_t* kCleanupTopic = L"cleanup";
constexpr const wchar_t* kApplicationTopic = L"application";
constexpr const wchar_t* kSystemTopic = L"system";

}  // namespace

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
    return m_messageRouter.get();
}

bool MessageDispatcher::OfferToRouter(
    const EndpointId& sender, const std::wstring& message, std::optional<MessageBus::MessageId>& readId)
{
    if (const auto read = MessageBus::ToQelMessage::FromJson(message); !read.has_error()) {
        readId = read.get_value().GetId();
        if (m_messageRouter->RouteMessage(sender, read.get_value())) {
            QEL_LOG(INFO, "GENERAL") << "MessageDispatcher::OnMessage(): Message served by router: " << sender << " "
                                     << read.get_value().ToLogString();
            return true;
        }
    }
    if (const auto read = Delegation::ParseDelegationMessage(message); !read.has_error()) {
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
    QEL_LOG(INFO, "VERBOSE") << "MessageDispatcher::OnMessage - incoming message";
    std::optional<MessageBus::MessageId> readId;
    if (OfferToRouter(sender, message, readId)) {
        return;
    }
    const util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(message);
    if (parsed.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Unable to parse incoming message: " << parsed.get_error()
                                    << "; Message: " << message;
        return;
    }
    const Base::QelValue::Dict& dict = parsed.get_value();
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"topic", Options().MustExist())
        .RequireDict(L"payload", Options().MustExist(), Base::ValueDictStencil())
        .RequireString(L"messageId", Options().MayBeMissing().CanBeNull())
        .For(dict);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Validation failed: " << valid.get_error() << "; Message: " << dict;
        return;
    }
    const std::wstring topic = stencil.GetString(L"topic");
    const Base::QelValue::Dict payload = *dict.FindDict(L"payload");

    std::wstring messageId;
    if (topic == kAppAssetsTopic || topic == kApplicationTopic || topic == kSystemTopic) {
        const std::wstring* id = dict.FindString(L"messageId");
        if (!id) {
            QEL_LOG(WARNING, "VERBOSE") << "Validation failed: Message does not contain a valid 'messageId' field: "
                                        << dict;
            return;
        }
        messageId = *id;
    }
    if (topic != kApplicationTopic) {
        QEL_LOG(INFO, "VERBOSE") << "Incoming Message from " << sender << "\n\t" << message;
    }

    if (topic == kApplicationEventTopic) {
        HandleAppEvent(payload, sender, readId);
    } else if (topic == kAppAssetsTopic) {
        OnAppAssetMessage(messageId, payload, sender);
    } else if (topic == kCleanupTopic) {
        CleanupService(payload);
    } else if (topic == kApplicationTopic) {
        m_applicationTopicDelegate->HandleIncomingTopic(payload, sender, messageId);
    } else if (topic == kSystemTopic) {
        m_systemTopicDelegate.HandleIncomingTopic(payload, sender, messageId);
    } else {
        QEL_LOG(ERROR, "VERBOSE") << "Unknown topic: " << topic;
    }
}

void MessageDispatcher::SendSystemTopicMessage(
    const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver)
{
    TopicDelegate::SendTopicMessage(kSystemTopic, action, payload, receiver, true, std::wstring());
}

void MessageDispatcher::SendApplicationTopicMessage(
    const std::wstring& action, const Base::QelValue::Dict& payload, const EndpointId& receiver)
{
    TopicDelegate::SendTopicMessage(kApplicationTopic, action, payload, receiver, true, std::wstring());
}

std::unique_ptr<IMessageDispatcher> MakeMessageDispatcher(MessageHandler& messageHandler)
{
    return std::make_unique<MessageDispatcher>(
        &messageHandler, std::make_unique<MessageBus::MessageRouterImpl>(Timers::g_create_one_shot_timer));
}
