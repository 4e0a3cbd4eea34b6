#pragma once

// Typed questions about the administrator's desktop-owner settings. Every
// answer of this base is the one without a document (no pin, no contact, no
// runtime controls, every protocol name allowed, no policy); DosReaderImpl
// answers from the latest document.

#include <optional>
#include <string>
#include <vector>

#include "DesktopOwnerSettings/PoliciesContainer.h"
#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/VersionPattern.h"

namespace DesktopOwnerSettings {

class DosReader {
public:
    enum class RuntimeControlEnforcementType { Warn = 0, Strict = 1 };

    virtual ~DosReader() = default;

    // Takes the next resolved document.
    virtual void UpdateDos(const Base::QelValue::Dict& /*dos*/) { }
    // The version pattern the administrator pins this program to; empty when
    // none is set or it cannot be parsed.
    virtual std::optional<Base::VersionPattern> GetQelDosControlsVersionPattern() const { return std::nullopt; }
    // UTF-8.
    virtual std::optional<std::string> GetContactInfoEmail() const { return std::nullopt; }
    // Valid until the next UpdateDos; null when there are none.
    virtual const Base::QelValue::Dict* GetRuntimeControls() const { return nullptr; }
    virtual RuntimeControlEnforcementType GetRuntimeControlsEnforce() const
    {
        return RuntimeControlEnforcementType::Warn;
    }
    virtual std::vector<Base::VersionPattern> GetRuntimeControlsAllowedVersionList() const { return {}; }
    virtual std::vector<Base::VersionPattern> GetRuntimeControlsBlockedVersionList() const { return {}; }
    virtual std::optional<Base::VersionPattern> GetRuntimeControlsMinimumAllowedVersion() const { return std::nullopt; }
    virtual std::optional<Base::VersionPattern> GetRuntimeControlsMaximumAllowedVersion() const { return std::nullopt; }
    // Whether a runtime may register the custom URL protocol.
    virtual bool IsCustomProtocolNameAllowed(const OsProtocols::ProtocolName& /*name*/) const { return true; }
    // The policies of the settings; the reader owns them for its whole life.
    virtual const App::PoliciesContainer* GetPoliciesContainer() const;
};

}  // namespace DesktopOwnerSettings
