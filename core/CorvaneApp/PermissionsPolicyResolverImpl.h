#pragma once

// Asks the sources in a fixed order and takes the first answer: the desktop
// owner's policy matching the manifest URL, the manifest's trusted-app
// configurations (skipped when the default policy defines permissions), the
// app-directory record (skipped without a retriever) and the default policy.
// Never answers null; without any answer the set is empty. Built for one
// check; it reads the sources afresh on every call.

#include <memory>

#include "CorvaneApp/GlobalAllowedList.h"
#include "CorvaneApp/PermissionsPolicyResolver.h"

namespace DesktopOwnerSettings {
class DosReader;
}

namespace Permissions {

class PermissionsPolicyResolverImpl : public PermissionsPolicyResolver {
public:
    // The reader is not owned and outlives the resolver; galRetriever may be
    // null (the app directory is not asked).
    PermissionsPolicyResolverImpl(
        const DesktopOwnerSettings::DosReader* dosReader, std::unique_ptr<GlobalAllowedList> galRetriever);

    std::unique_ptr<const TrustedApp::AllowedApis> ResolvePermissionsPolicy(
        std::shared_ptr<const IAppConfig> appConfig) const override;

private:
    const DesktopOwnerSettings::DosReader* dos_reader_;
    std::unique_ptr<GlobalAllowedList> gal_retriever_;
};

// The "allowedAPIs" feature of the first of the manifest's trusted-app
// configurations that grants one to the application's manifest URL; none
// when the manifest has no such configuration.
std::unique_ptr<const TrustedApp::AllowedApis> ResolveTrustedAppPermissions(const IAppConfig& appConfig);

}  // namespace Permissions
