#include "Delegation/DelegationMessage.h"

namespace Delegation {

util::ValueOrError<MessageBus::ToQelMessage> ParseDelegationMessage(const std::wstring& text)
{
    return MessageBus::ToQelMessage::FromJson(kDelegationMessageId, text);
}

bool IsDelegationMessage(const std::wstring& text)
{
    return ParseDelegationMessage(text).has_value();
}

}  // namespace Delegation
