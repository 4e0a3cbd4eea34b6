/*
 * Carries out requests to register, unregister or query a custom URL protocol. OnToQelMessage
 * picks a method by topic and action; that method validates the request, with ValidateCoreMessage
 * doing the part about the name, and then calls the storage driver. The two actions that change
 * something finish by updating the record. An error is returned as text, and each level on the way
 * out puts its own context in front. Payload text arrives wide, is checked as UTF-8 and is widened
 * again for the get-state reply.
 */
#include "MessageBus/Topics/OsProtocolsTopicHandler.h"

#include <string>

#include "MessageBus/TopicNames.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Base/ValueStencil.h"

namespace OsProtocols {

namespace {

using Options = Base::ValueDictStencil::Options;

// Nested use reads from the outermost step inwards: a request without a name ends as "Protocol
// name invalid: Core message validation failed: Required field 'protocolName' missing".
std::string WithContext(const std::string& context, const std::string& error)
{
    return context + ": " + error;
}

// Payload texts are read with the replacing conversion: a lone surrogate
// from a JSON escape becomes U+FFFD, which no rule accepts.
std::string ToUtf8(const std::wstring& text)
{
    return base::WideToUTF8(text);
}

// The stencil's error for a required string under the key, if any.
std::optional<std::string> CheckRequiredString(const MessageBus::QelMessagePayload& payload, const wchar_t* key)
{
    // Callers dereference FindString on the same key without a further test, so an empty result
    // here has to mean that the key is present and holds a string.
    const util::VoidOrError checked =
        Base::ValueDictStencil().RequireString(key, Options().MustExist()).For(payload.AsDict()).Validate();
    if (checked.has_error()) {
        return WithContext("Core message validation failed", checked.get_error());
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<MessageBus::ToQelMessageHandler> OsProtocolsTopicHandler::Create(
    OsProtocolsStorageDriver* driver, OsProtocolsPrefsHelper* prefs, const DesktopOwnerSettings::DosReader* dosReader)
{
    return std::make_unique<OsProtocolsTopicHandler>(driver, prefs, dosReader);
}

OsProtocolsTopicHandler::OsProtocolsTopicHandler(
    OsProtocolsStorageDriver* driver, OsProtocolsPrefsHelper* prefs, const DesktopOwnerSettings::DosReader* dosReader)
    : driver_(driver), prefs_(prefs), dos_reader_(dosReader)
{
    QEL_ASSERT(driver_);
    QEL_ASSERT(prefs_);
}

const char* OsProtocolsTopicHandler::GetName() const
{
    return "OsProtocolsTopicHandler";
}

std::optional<util::ValueOrError<MessageBus::QelMessagePayload>> OsProtocolsTopicHandler::OnToQelMessage(
    MessageBus::ToQelMessage message)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const std::optional<std::wstring> action = message.GetPayload().GetAction();
    // Comes before the topic test, so messages of other topics are expected to carry an action as
    // well.
    QEL_ASSERT(action);
    if (message.GetTopic() != MessageBus::Topics::kOsProtocols) {
        // No value means that the message is not for this handler. An error would count as an
        // answer to it.
        return std::nullopt;
    }
    if (action == kRegisterAction) {
        return OnRegisterMessage(std::move(message));
    }
    if (action == kUnregisterAction) {
        return OnUnregisterMessage(std::move(message));
    }
    if (action == kGetStateAction) {
        return OnGetStateMessage(std::move(message));
    }
    // Actions are compared exactly, so "Register" ends up here. A message without an action is
    // reported as ''.
    return Result(util::MakeError("Unknown action '" + ToUtf8(action.value_or(std::wstring())) + "'"));
}

// The first check to fail decides the error: "cvn" stops at the name rules, while "refused" passes
// them and stops at the desktop owner's settings.
util::ValueOrError<LocatedProtocolName> OsProtocolsTopicHandler::ValidateCoreMessage(
    const MessageBus::QelMessagePayload& payload) const
{
    if (std::optional<std::string> error = CheckRequiredString(payload, kProtocolNameKey)) {
        return util::MakeError(*error);
    }
    const ProtocolName name = ToUtf8(*payload.AsDict().FindString(kProtocolNameKey));
    if (const util::VoidOrError valid = ValidateProtocolName(name); valid.has_error()) {
        return util::MakeError(WithContext("Invalid protocol name '" + name + "'", valid.get_error()));
    }
    if (!dos_reader_->IsCustomProtocolNameAllowed(name)) {
        return util::MakeError("Protocol name '" + name + "' not allowed by DOS settings");
    }
    // The root is fixed here and not read from the request, so this topic cannot reach
    // registrations under HKLM.
    return LocatedProtocolName{Registry::HKCU, name};
}

OsProtocolsTopicHandler::Result OsProtocolsTopicHandler::OnRegisterMessage(MessageBus::ToQelMessage message)
{
    const MessageBus::QelMessagePayload payload = message.GetPayload();
    if (std::optional<std::string> error = CheckRequiredString(payload, kHandlerManifestUrlKey)) {
        return util::MakeError(*error);
    }
    const std::string urlText = ToUtf8(*payload.AsDict().FindString(kHandlerManifestUrlKey));
    const util::ValueOrError<GURL> url = ValidateHandlerManifestUrl(GURL(urlText));
    if (url.has_error()) {
        return util::MakeError(WithContext("Invalid manifest URL '" + urlText + "'", url.get_error()));
    }
    const util::ValueOrError<LocatedProtocolName> name = ValidateCoreMessage(payload);
    if (name.has_error()) {
        return util::MakeError(WithContext("Protocol name invalid", name.get_error()));
    }
    // Recording first would leave an entry behind for a protocol that the driver then failed to
    // register.
    if (const util::VoidOrError registered = driver_->RegisterProtocol(name.get_value(), url.get_value());
        registered.has_error()) {
        return util::MakeError(WithContext("Storage driver failure", registered.get_error()));
    }
    prefs_->AssociateProtocol(name.get_value(), url.get_value());
    // An empty payload is the success answer; there is nothing further to report.
    return MessageBus::QelMessagePayload();
}

OsProtocolsTopicHandler::Result OsProtocolsTopicHandler::OnUnregisterMessage(MessageBus::ToQelMessage message)
{
    const util::ValueOrError<LocatedProtocolName> name = ValidateCoreMessage(message.GetPayload());
    if (name.has_error()) {
        return util::MakeError(WithContext("Protocol name invalid", name.get_error()));
    }
    // The driver goes first here too: if the entry were removed before a failing call, a protocol
    // could stay registered with no record of it.
    if (const util::VoidOrError unregistered = driver_->UnregisterProtocol(name.get_value());
        unregistered.has_error()) {
        return util::MakeError(WithContext("Storage driver failure", unregistered.get_error()));
    }
    prefs_->DisassociateProtocol(name.get_value());
    return MessageBus::QelMessagePayload();
}

// The state comes from the driver alone. The record is not consulted, so the two may differ
// without this reply showing it.
OsProtocolsTopicHandler::Result OsProtocolsTopicHandler::OnGetStateMessage(MessageBus::ToQelMessage message)
{
    const util::ValueOrError<LocatedProtocolName> name = ValidateCoreMessage(message.GetPayload());
    if (name.has_error()) {
        return util::MakeError(WithContext("Protocol name invalid", name.get_error()));
    }
    const util::ValueOrError<ProtocolRegistration> registration = driver_->GetProtocolState(name.get_value());
    if (registration.has_error()) {
        return util::MakeError(WithContext("Storage driver failure", registration.get_error()));
    }
    MessageBus::QelMessagePayload reply;
    reply.SetString(kStateKey, UTF8ToWide(ToString(registration->state)));
    // Set to null first and overwritten below, so the key is present in every successful reply,
    // whatever the state.
    reply.SetNull(kHandlerManifestUrlKey);
    if (registration->state == RegistrationState::Registered) {
        // A registered protocol without a URL is contradictory. It is reported, but the runtime
        // still gets its answer, with the URL left null.
        QEL_ASSERT_REPORT_IF_FALSE(
            registration->handler_manifest_url, "result->handler_manifest_url", "Assertion failure");
        if (registration->handler_manifest_url) {
            reply.SetString(kHandlerManifestUrlKey, UTF8ToWide(registration->handler_manifest_url->spec()));
        }
    }
    return reply;
}

}  // namespace OsProtocols
