/*
 * Writes the JSON text that carries a command line to another instance and reads it back as a
 * ToQelMessage. The two readers differ only in their input, a text or a parsed document; both pass
 * the same placeholder id, since the text written here holds none of its own.
 */
#include "Delegation/DelegationMessage.h"

#include "MessageBus/TopicNames.h"
#include "Utils/Base/TextConversions.h"

namespace Delegation {

std::wstring BuildDelegationMessage(
    const Base::QelValue& args, const std::wstring& parentSource, const std::string& sessionId)
{
    Base::QelValue::Dict payload;
    payload.Set(L"args", args);
    payload.Set(L"parentSource", parentSource);
    payload.Set(L"sessionId", base::UTF8ToWide(sessionId));
    Base::QelValue::Dict message;
    message.Set(L"payload", std::move(payload));
    message.Set(L"topic", MessageBus::Topics::kDelegateAction);
    return Base::WriteJson(message);
}

util::ValueOrError<MessageBus::ToQelMessage> ParseDelegationMessage(const std::wstring& text)
{
    return MessageBus::ToQelMessage::FromJson(kDelegationMessageId, text);
}

util::ValueOrError<MessageBus::ToQelMessage> DelegationMessageFromDocument(const Base::QelValue::Dict& document)
{
    return MessageBus::ToQelMessage::FromDocument(kDelegationMessageId, document);
}

bool IsDelegationMessage(const std::wstring& text)
{
    // Parses the whole text and drops the result, so a caller that needs the message should parse
    // it directly.
    return ParseDelegationMessage(text).has_value();
}

}  // namespace Delegation
