#pragma once

// Typed questions about the administrator's desktop-owner settings. Until the
// settings are read, every answer is the one without a document.

#include <optional>

#include "DesktopOwnerSettings/PoliciesContainer.h"
#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/Base/VersionPattern.h"

namespace DesktopOwnerSettings {

class DosReader {
public:
    virtual ~DosReader() = default;

    // The version pattern the administrator pins this program to; empty when
    // none is set or it cannot be parsed.
    virtual std::optional<Base::VersionPattern> GetQelDosControlsVersionPattern() const { return std::nullopt; }
    // Whether the settings let applications register the custom protocol.
    virtual bool IsCustomProtocolNameAllowed(const OsProtocols::ProtocolName&) const { return true; }
    // The policies of the settings; the reader owns them.
    virtual const App::PoliciesContainer* GetPoliciesContainer() const { return &m_policiesContainer; }

private:
    App::PoliciesContainer m_policiesContainer;
};

}  // namespace DesktopOwnerSettings
