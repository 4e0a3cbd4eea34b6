#pragma once

// A message the system addresses to a peer: a request or event it starts, or
// a response to a received message (which repeats the received id). An
// empty id or topic is reported as an assertion and kept. A plain value.

#include <cstdint>
#include <optional>
#include <string>

#include "MessageBus/MessageId.h"
#include "MessageBus/QelMessagePayload.h"
#include "Utils/Base/value_or_error.h"

namespace MessageBus {

class FromQelMessage {
public:
    enum class Addressing : std::int32_t { Broadcast = 0, Direct = 1 };
    enum class Kind : std::int32_t { Response = 0, Request = 1 };

    // A placeholder: empty id and topic, a direct request, no error, an empty
    // payload; reports nothing.
    FromQelMessage() = default;
    // `error` (UTF-8) is the failure text of a response; none means success.
    FromQelMessage(const MessageId& id, const std::wstring& topic, Addressing addressing, Kind kind,
        std::optional<std::string> error, QelMessagePayload payload);

    // A request or event under `id`, or under a new id when none is given.
    // Fails only on an empty topic ("Empty message topic").
    static util::ValueOrError<FromQelMessage> Create(const std::optional<MessageId>& id, const std::wstring& topic,
        Addressing addressing, const QelMessagePayload& payload);

    const MessageId& GetId() const { return m_id; }
    const std::wstring& GetTopic() const { return m_topic; }
    Addressing GetAddressing() const { return m_addressing; }
    Kind GetKind() const { return m_kind; }
    const std::optional<std::string>& GetError() const { return m_error; }
    const QelMessagePayload& GetPayload() const { return m_payload; }

    // The outgoing document, compact, keys ascending: "broadcast" (true, only
    // for a broadcast), "error" (a failed response), "messageId", "payload",
    // "success" (responses only), "topic".
    std::wstring ToJson() const;
    // "[<[*] [R] topic/action:id]": "*" for a broadcast, "R" for a response,
    // a blank otherwise; "NO_ACTION" when the payload has none. UTF-8.
    std::string ToLogString() const;

private:
    MessageId m_id;
    std::wstring m_topic;
    Addressing m_addressing = Addressing::Direct;
    Kind m_kind = Kind::Request;
    std::optional<std::string> m_error;
    QelMessagePayload m_payload;
};

}  // namespace MessageBus
