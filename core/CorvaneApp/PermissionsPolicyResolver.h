#pragma once

// The permissions policy of one application: the first answer of the
// desktop owner's policy for it, its signed trusted-app configurations, its
// app-directory record and the desktop owner's default policy.

#include <memory>

#include "TrustedApp/AllowedApis.h"

class IAppConfig;

namespace Permissions {

class PermissionsPolicyResolver {
public:
    virtual ~PermissionsPolicyResolver() = default;

    // Every API, or a set of permissions (possibly empty); null only when no
    // policy could be worked out.
    virtual std::unique_ptr<const TrustedApp::AllowedApis> ResolvePermissionsPolicy(
        std::shared_ptr<const IAppConfig> appConfig) const = 0;
};

}  // namespace Permissions
