#pragma once

// A message the system has received: from a runtime over the bus, or a second
// instance's delegation message. Reading a document never throws; each
// failure is an error text. An empty id or topic is reported as an assertion
// and kept. A plain value.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "MessageBus/FromQelMessage.h"
#include "MessageBus/MessageId.h"
#include "MessageBus/QelMessagePayload.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

// Actions whose inner "payload" never reaches the log, and what stands there
// in its place.
inline constexpr std::array<std::wstring_view, 1> kPayloadHiddenActions = {L"application-log"};
inline constexpr const wchar_t* kPayloadHiddenText = L"[payload hidden for this message]";

class ToQelMessage {
public:
    ToQelMessage(const MessageId& id, std::optional<MessageId> responseToMessageId, const std::wstring& topic,
        QelMessagePayload payload);

    // A whole incoming document: "messageId", "topic" and "payload" as
    // strings and an object, "responseToMessageId" optional (a non-string
    // counts as absent, an empty string fails); other members are ignored.
    static util::ValueOrError<ToQelMessage> FromJson(const std::wstring& json);
    // The same, with the id given and not read from the document.
    static util::ValueOrError<ToQelMessage> FromJson(const MessageId& id, const std::wstring& json);
    // The same two readings of a document already parsed.
    static util::ValueOrError<ToQelMessage> FromDocument(const Base::QelValue::Dict& document);
    static util::ValueOrError<ToQelMessage> FromDocument(const MessageId& id, const Base::QelValue::Dict& document);

    MessageId GetId() const { return m_id; }
    std::optional<MessageId> GetResponseToMessageId() const { return m_responseToMessageId; }
    std::wstring GetTopic() const { return m_topic; }
    QelMessagePayload GetPayload() const { return m_payload; }

    // The message as JSON for the log, with the inner payload of hidden
    // actions replaced by kPayloadHiddenText.
    std::wstring ToJson() const;
    // "[>topic/action:id]", "UNKNOWN_ACTION" when the payload has none. UTF-8.
    std::string ToLogString() const;

    // Direct responses under this message's id and topic: a failed one with
    // `error` (UTF-8) and an empty payload, or a successful one with `payload`.
    FromQelMessage CreateErrorResponse(const std::string& error) const;
    FromQelMessage CreateSuccessResponse(const QelMessagePayload& payload) const;

private:
    MessageId m_id;
    std::optional<MessageId> m_responseToMessageId;
    std::wstring m_topic;
    QelMessagePayload m_payload;
};

}  // namespace MessageBus
