/*
 * Copies each constructor argument into the field of the same name, and renders four of those
 * fields as one line of text.
 */
#include "App/AppDescription.h"

namespace App {

AppDescription::AppDescription(const ApplicationId& id, const std::wstring& appConfigUrl, const std::wstring& appUUID,
    const Version& runtimeVersion, const std::wstring& securityRealm, Type type, const CommandLineInfo& commandLineInfo)
    : id(id),
      appConfigUrl(appConfigUrl),
      appUUID(appUUID),
      runtimeVersion(runtimeVersion),
      securityRealm(securityRealm),
      type(type),
      commandLineInfo(commandLineInfo)
{
}

std::wstring AppDescriptionToString(const AppDescription& description)
{
    // The texts go in unescaped between quotes, so an empty realm still shows, as securityRealm:
    // ''.
    return L"appConfigUrl: '" + description.appConfigUrl + L"', appUUID: '" + description.appUUID +
        L"', runtimeVersion: " + description.runtimeVersion.ToString() + L", securityRealm: '" +
        description.securityRealm + L"'";
}

}  // namespace App
