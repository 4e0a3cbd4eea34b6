/*
 * Turns received JSON into a message and a message back into log text or a response. Each FromJson
 * parses once and passes the dictionary to FromDocument, where the fields are checked in a fixed
 * order and the first failure decides the error text. The constructor runs last, so its assertions
 * also cover messages built directly. Responses reuse the id and topic of the message they answer.
 */
#include "MessageBus/ToQelMessage.h"

#include <algorithm>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"

namespace MessageBus {

namespace {

util::ValueOrError<Base::QelValue::Dict> ParseDocument(const std::wstring& json)
{
    auto document = Base::ParseJsonDict(json);
    if (document.has_error()) {
        return util::MakeError("Failed to parse message JSON: " + document.get_error());
    }
    return document;
}

bool IsPayloadHidden(const std::optional<std::wstring>& action)
{
    // The whole name must match: "application-log" is hidden, "application-log-send" is not, and a
    // payload without an action is never hidden.
    return action &&
        std::find(kPayloadHiddenActions.begin(), kPayloadHiddenActions.end(), *action) != kPayloadHiddenActions.end();
}

}  // namespace

ToQelMessage::ToQelMessage(const MessageId& id, std::optional<MessageId> responseToMessageId, const std::wstring& topic,
    QelMessagePayload payload)
    : m_id(id), m_responseToMessageId(std::move(responseToMessageId)), m_topic(topic), m_payload(std::move(payload))
{
    // These look at the parameters, which are only copied from; responseToMessageId and payload
    // have already been moved into the members by now.
    QEL_ASSERT(!id.empty());
    QEL_ASSERT(!topic.empty());
}

util::ValueOrError<ToQelMessage> ToQelMessage::FromJson(const std::wstring& json)
{
    auto document = ParseDocument(json);
    if (document.has_error()) {
        return util::MakeError(document.get_error());
    }
    return FromDocument(document.get_value());
}

util::ValueOrError<ToQelMessage> ToQelMessage::FromJson(const MessageId& id, const std::wstring& json)
{
    auto document = ParseDocument(json);
    if (document.has_error()) {
        return util::MakeError(document.get_error());
    }
    return FromDocument(id, document.get_value());
}

util::ValueOrError<ToQelMessage> ToQelMessage::FromDocument(const Base::QelValue::Dict& document)
{
    // A missing id and one of another type both give null here. An empty string passes and is left
    // to the constructor's assertion.
    const std::wstring* id = document.FindString(L"messageId");
    if (!id) {
        return util::MakeError("Message JSON does not contain a valid 'messageId'");
    }
    return FromDocument(*id, document);
}

util::ValueOrError<ToQelMessage> ToQelMessage::FromDocument(const MessageId& id, const Base::QelValue::Dict& document)
{
    const std::wstring* topic = document.FindString(L"topic");
    if (!topic) {
        return util::MakeError("Message JSON does not contain a valid 'topic'");
    }
    std::optional<MessageId> responseToMessageId;
    // Unlike an empty message id, an empty reference is refused. A non-string, such as the number
    // 4, skips this block and leaves the message without a reference.
    if (const std::wstring* responseTo = document.FindString(L"responseToMessageId")) {
        if (responseTo->empty()) {
            return util::MakeError("Empty: 'responseToMessageId'");
        }
        responseToMessageId = *responseTo;
    }
    const Base::QelValue::Dict* payload = document.FindDict(L"payload");
    if (!payload) {
        return util::MakeError("Message JSON does not contain a valid 'payload'");
    }
    // FromDict has no failing path, so its value is taken without a check.
    return ToQelMessage(id, responseToMessageId, *topic, QelMessagePayload::FromDict(*payload).get_value());
}

std::wstring ToQelMessage::ToJson() const
{
    // Works on a copy, because the text set below must not reach the message's own payload.
    Base::QelValue::Dict payload = m_payload.AsDict();
    if (IsPayloadHidden(m_payload.GetAction())) {
        // Set also adds the member when the action came without one, so the log shows the text
        // either way.
        payload.Set(L"payload", kPayloadHiddenText);
    }
    Base::QelValue::Dict document;
    document.Set(L"messageId", m_id);
    document.Set(L"topic", m_topic);
    document.Set(L"payload", std::move(payload));
    if (m_responseToMessageId) {
        document.Set(L"responseToMessageId", *m_responseToMessageId);
    }
    return Base::WriteJson(document);
}

std::string ToQelMessage::ToLogString() const
{
    return base::WideToUTF8(
        L"[>" + m_topic + L"/" + m_payload.GetAction().value_or(L"UNKNOWN_ACTION") + L":" + m_id + L"]");
}

FromQelMessage ToQelMessage::CreateErrorResponse(const std::string& error) const
{
    // The error text and the empty payload are all that differ from the success response.
    return FromQelMessage(
        m_id, m_topic, FromQelMessage::Addressing::Direct, FromQelMessage::Kind::Response, error, QelMessagePayload());
}

FromQelMessage ToQelMessage::CreateSuccessResponse(const QelMessagePayload& payload) const
{
    return FromQelMessage(
        m_id, m_topic, FromQelMessage::Addressing::Direct, FromQelMessage::Kind::Response, std::nullopt, payload);
}

}  // namespace MessageBus
