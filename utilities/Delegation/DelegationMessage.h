#pragma once

// A second instance's delegation message: a bus text on the topic
// "delegate-action" without a "messageId", read under the placeholder id
// "DummyDelegationID".

#include <string>

#include "MessageBus/ToQelMessage.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace Delegation {

inline constexpr const wchar_t* kDelegationMessageId = L"DummyDelegationID";

// The compact JSON text {"payload":{"args":..,"parentSource":..,"sessionId":..},
// "topic":"delegate-action"}; the session id is UTF-8.
std::wstring BuildDelegationMessage(
    const Base::QelValue& args, const std::wstring& parentSource, const std::string& sessionId);

// The message under the placeholder id, or the reader's error. The topic is
// not compared with "delegate-action".
util::ValueOrError<MessageBus::ToQelMessage> ParseDelegationMessage(const std::wstring& text);
// The same reading of a document already parsed.
util::ValueOrError<MessageBus::ToQelMessage> DelegationMessageFromDocument(const Base::QelValue::Dict& document);
// Whether ParseDelegationMessage reads the text.
bool IsDelegationMessage(const std::wstring& text);

}  // namespace Delegation
