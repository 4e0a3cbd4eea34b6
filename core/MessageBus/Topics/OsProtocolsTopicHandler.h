#pragma once

// The handler of the "os-protocols" topic. Not part of the program yet:
// Create writes the line "Not available: OsProtocols::OsProtocolsTopicHandler"
// and answers none, so the router gets no handler for the topic.

#include <memory>

#include "DesktopOwnerSettings/DosReader.h"
#include "OsProtocols/OsProtocolsPrefsHelper.h"
#include "OsProtocols/OsProtocolsStorageDriver.h"
#include "Utils/Log/QelLog.h"

namespace OsProtocols {

class OsProtocolsTopicHandler {
public:
    virtual ~OsProtocolsTopicHandler() = default;

    static std::unique_ptr<OsProtocolsTopicHandler> Create(
        OsProtocolsStorageDriver*, OsProtocolsPrefsHelper*, const DesktopOwnerSettings::DosReader*)
    {
        Log::NotAvailable("OsProtocols::OsProtocolsTopicHandler");
        return nullptr;
    }
};

}  // namespace OsProtocols
