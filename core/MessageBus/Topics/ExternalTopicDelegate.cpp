/*
 * Takes in the requests that runtimes send on a topic, turns each payload into a struct and passes
 * it to the subclass. HandleIncomingTopic is the way in: it calls ParseTopicPayload and then
 * either ProcessAction or, for a payload that was refused, an acknowledgement to the sender and a
 * log line. Both methods must run on the logic thread.
 */
#include "MessageBus/Topics/ExternalTopicDelegate.h"

#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

bool ExternalTopicDelegate::HandleIncomingTopic(
    const Base::QelValue::Dict& payload, const EndpointId& sender, const std::wstring& messageId)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    IncomingTopicPayload parsed;
    if (ParseTopicPayload(payload, sender, messageId, parsed)) {
        // The raw dictionary goes along because keys beyond the four parsed ones are found only
        // there.
        ProcessAction(parsed, payload);
        return false;
    }
    SendAckUpdate(GetTopicName(), sender, messageId,
        GetTopicName() + L" topic payload sent is invalid, unable to process action.");
    QEL_LOG(ERROR, "VERBOSE") << "Received bad " << GetTopicName() << " topic message, unable to parse.";
    return false;
}

bool ExternalTopicDelegate::ParseTopicPayload(const Base::QelValue::Dict& payload, const EndpointId& sender,
    const std::wstring& messageId, IncomingTopicPayload& output) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    using Options = Base::ValueDictStencil::Options;
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"sourceUrl", Options().MustExist())
        .RequireString(L"runtimeVersion", Options().MustExist())
        .RequireInt(L"processId", Options().MustExist())
        .RequireString(L"action", Options().MustExist())
        .For(payload);
    // Checked before the output is touched; the getters below read only keys that have passed
    // here.
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << "Validation failed: " << valid.get_error();
        return false;
    }
    output.sender = sender;
    output.messageId = messageId;
    output.sourceUrl = stencil.GetString(L"sourceUrl");
    output.runtimeVersion = Version(stencil.GetString(L"runtimeVersion"));
    output.processId = stencil.GetInt(L"processId");
    output.action = stencil.GetString(L"action");
    // The stencil proves only that the version is a string, so its form is judged here, once it
    // has been parsed.
    return output.runtimeVersion.IsValid();
}

std::wstring ExternalTopicDelegate::InvalidActionText(const std::wstring& action) const
{
    return GetTopicName() + L" topic payload has an invalid action \"" + action + L"\", unable to process.";
}
