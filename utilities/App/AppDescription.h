#pragma once

// A self-contained snapshot of one application, enough to create it again:
// it owns copies of everything it holds and refers to no live object.

#include <string>

#include "App/AppTypes.h"
#include "App/ApplicationId.h"
#include "Utils/Application/Version.h"
#include "Utils/CommandLine/CommandLineInfo.h"

namespace App {

struct AppDescription {
    AppDescription(const ApplicationId& id, const std::wstring& appConfigUrl, const std::wstring& appUUID,
        const Version& runtimeVersion, const std::wstring& securityRealm, Type type,
        const CommandLineInfo& commandLineInfo);

    ApplicationId id;
    // The normalised manifest URL, the same text as the id.
    std::wstring appConfigUrl;
    std::wstring appUUID;
    Version runtimeVersion;
    // Empty when the application has none.
    std::wstring securityRealm;
    Type type;
    // The command line the application was created with.
    CommandLineInfo commandLineInfo;
};

// "appConfigUrl: '<url>', appUUID: '<uuid>', runtimeVersion: <version>,
// securityRealm: '<realm>'"; the id, type and command line are left out.
std::wstring AppDescriptionToString(const AppDescription& description);

}  // namespace App
