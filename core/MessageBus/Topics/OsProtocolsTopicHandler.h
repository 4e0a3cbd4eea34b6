#pragma once

// The handler of the "os-protocols" topic on the router: a runtime's
// "register", "unregister" and "get-state" requests for a custom URL
// protocol of the current user.
//
// Guarantees:
// - It answers only messages of its topic; every one of them gets an answer:
//   a payload, or an error text whose contexts nest with ": ".
// - A request is checked in a fixed order before the storage driver is
//   asked: for "register" the handler manifest URL first, then the protocol
//   name (its shape, the name rules, the desktop owner's settings).
// - The record of registrations changes only after the driver succeeded.
// It keeps nothing between messages and runs on the logic thread. The
// driver, the record and the reader are not owned and must outlive it.

#include <memory>
#include <optional>

#include "DesktopOwnerSettings/DosReader.h"
#include "MessageBus/ToQelMessageHandler.h"
#include "OsProtocols/OsProtocolsPrefsHelper.h"
#include "OsProtocols/OsProtocolsStorageDriver.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace OsProtocols {

class OsProtocolsTopicHandler : public MessageBus::ToQelMessageHandler {
public:
    // A null driver or record is reported as an assertion; the reader must
    // not be null.
    static std::unique_ptr<MessageBus::ToQelMessageHandler> Create(OsProtocolsStorageDriver* driver,
        OsProtocolsPrefsHelper* prefs, const DesktopOwnerSettings::DosReader* dosReader);

    OsProtocolsTopicHandler(OsProtocolsStorageDriver* driver, OsProtocolsPrefsHelper* prefs,
        const DesktopOwnerSettings::DosReader* dosReader);

    const char* GetName() const override;
    std::optional<util::ValueOrError<MessageBus::QelMessagePayload>> OnToQelMessage(
        MessageBus::ToQelMessage message) override;

private:
    using Result = util::ValueOrError<MessageBus::QelMessagePayload>;

    Result OnRegisterMessage(MessageBus::ToQelMessage message);
    Result OnUnregisterMessage(MessageBus::ToQelMessage message);
    Result OnGetStateMessage(MessageBus::ToQelMessage message);
    // The part of a request all three actions share: the user's located name.
    util::ValueOrError<LocatedProtocolName> ValidateCoreMessage(const MessageBus::QelMessagePayload& payload) const;

    OsProtocolsStorageDriver* driver_;
    OsProtocolsPrefsHelper* prefs_;
    const DesktopOwnerSettings::DosReader* dos_reader_;
    // Bound to the logic thread, which makes it; the public methods that read
    // or change state check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace OsProtocols
