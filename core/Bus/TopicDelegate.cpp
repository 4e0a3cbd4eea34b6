/*
 * Turns what a topic handler wants to say into JSON text and hands it to the current message
 * handler. SendTopicMessage and SendAckUpdate each build a dictionary and pass it to
 * SendJsonObject, which does the checking of the receiver, the sending and the logging of the
 * outcome.
 */
#include "Bus/TopicDelegate.h"

#include <utility>

#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "Utils/Base/Guid.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

TopicDelegate::TopicDelegate(std::wstring topicName) : m_topicName(std::move(topicName)) { }

bool TopicDelegate::SendTopicMessage(const std::wstring& topic, const std::wstring& action,
    const Base::QelValue::Dict& payload, const EndpointId& receiver, bool broadcast, const std::wstring& messageId)
{
    if (topic.empty() || action.empty()) {
        return false;
    }
    // The caller's payload is const, so the action goes into a copy; an "action" already in the
    // payload is replaced.
    Base::QelValue::Dict withAction = payload;
    withAction.Set(L"action", action);
    Base::QelValue::Dict message;
    message.Set(L"messageId", messageId.empty() ? UTF8ToWide(GenerateGuid()) : messageId);
    message.Set(L"topic", topic);
    message.Set(L"broadcast", broadcast);
    message.Set(L"payload", std::move(withAction));
    return SendJsonObject(topic, receiver, message);
}

bool TopicDelegate::SendJsonObject(
    const std::wstring& topic, const EndpointId& receiver, const Base::QelValue::Dict& object)
{
    if (receiver.Get().empty()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to send " << topic << " topic message due to invalid handle.";
        return false;
    }
    const std::wstring text = Base::WriteJson(object);
    QEL_LOG(INFO, "VERBOSE") << "Outgoing Message to " << receiver << "\n\t" << text;
    // Looked up anew for each send, because the host can change between calls. A null handler
    // becomes an error value and takes the same path as a failed send.
    MessageHandler* handler = TopicHost::Current().messageHandler;
    const util::VoidOrError sent =
        handler ? handler->SendMessage(receiver, text, kSendTimeout) : util::MakeError("No message handler");
    if (sent.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Error sending message, error=" << sent.get_error();
        return false;
    }
    QEL_LOG(DEBUG, "INFO") << "Message sent successfully.";
    return true;
}

bool TopicDelegate::SendAckUpdate(
    const std::wstring& topic, const EndpointId& receiver, const std::wstring& messageId, const std::wstring& error)
{
    Base::QelValue::Dict ack;
    ack.Set(L"messageId", messageId);
    // An empty error gives {"messageId", "success": true}; L"denied" gives success false plus
    // "error": "denied".
    ack.Set(L"success", error.empty());
    if (!error.empty()) {
        QEL_LOG(ERROR, "VERBOSE") << error;
        ack.Set(L"error", error);
    }
    return SendJsonObject(topic, receiver, ack);
}
