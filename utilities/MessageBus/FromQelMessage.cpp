/*
 * Builds outgoing bus messages and renders them as the JSON document sent to a peer and as a
 * one-line log form. Create makes requests only, so a response has to come through the
 * constructor, which takes kind and error directly. Both renderings read the same fields and
 * change none.
 */
#include "MessageBus/FromQelMessage.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Guid.h"
#include "Utils/Base/TextConversions.h"

namespace MessageBus {

FromQelMessage::FromQelMessage(const MessageId& id, const std::wstring& topic, Addressing addressing, Kind kind,
    std::optional<std::string> error, QelMessagePayload payload)
    : m_id(id),
      m_topic(topic),
      m_addressing(addressing),
      m_kind(kind),
      m_error(std::move(error)),
      m_payload(std::move(payload))
{
    QEL_ASSERT(!id.empty());
    QEL_ASSERT(!topic.empty());
}

util::ValueOrError<FromQelMessage> FromQelMessage::Create(const std::optional<MessageId>& id, const std::wstring& topic,
    Addressing addressing, const QelMessagePayload& payload)
{
    if (topic.empty()) {
        return util::MakeError("Empty message topic");
    }
    // A given id is used as it stands, even an empty one, which the constructor then reports; only
    // nullopt brings a new GUID.
    return FromQelMessage(
        id ? *id : UTF8ToWide(GenerateGuid()), topic, addressing, Kind::Request, std::nullopt, payload);
}

std::wstring FromQelMessage::ToJson() const
{
    Base::QelValue::Dict document;
    document.Set(L"messageId", m_id);
    if (m_addressing == Addressing::Broadcast) {
        document.Set(L"broadcast", true);
    }
    document.Set(L"topic", m_topic);
    if (m_kind == Kind::Response) {
        // Only the presence of an error counts: one set to an empty text still gives success
        // false.
        document.Set(L"success", !m_error.has_value());
        if (m_error) {
            document.Set(L"error", base::UTF8ToWide(*m_error));
        }
    }
    document.Set(L"payload", m_payload.AsDict());
    return Base::WriteJson(document);
}

std::string FromQelMessage::ToLogString() const
{
    // A blank fills the place of an absent flag, so the topic starts after ten characters in every
    // form.
    const std::wstring text = std::wstring(L"[<[") + (m_addressing == Addressing::Broadcast ? L"*" : L" ") + L"] [" +
        (m_kind == Kind::Response ? L"R" : L" ") + L"] " + m_topic + L"/" +
        m_payload.GetAction().value_or(L"NO_ACTION") + L":" + m_id + L"]";
    return base::WideToUTF8(text);
}

}  // namespace MessageBus
