#pragma once

// Resolves the policy once per call and reads, without writing, the
// permissions the state cache holds for the manifest URL under
// "allowedApis"; a stored entry decides a request as a policy entry would,
// a disabled one included. A policy that cannot be resolved leaves every
// enabled request ambiguous.

#include <memory>

#include "CorvaneApp/PermissionsPolicyResolver.h"
#include "CorvaneApp/PermissionsResolver.h"

namespace QEL {
class AppConfigUrl;
}

namespace QEL::Models {
class IQELCache;
}

namespace Permissions {

class PermissionsResolverImpl : public PermissionsResolver {
public:
    // The cache is not owned and outlives the resolver; neither may be null.
    PermissionsResolverImpl(
        QEL::Models::IQELCache* cache, std::unique_ptr<PermissionsPolicyResolver> permissionsPolicyResolver);

    Result ResolvePermissions(std::shared_ptr<IAppConfig> appConfig) const override;

private:
    PermissionsCollection GetAmbiguousPermissions(const QEL::AppConfigUrl& url, const PermissionsCollection& requested,
        const PermissionsCollection& granted) const;

    QEL::Models::IQELCache* qel_cache_;
    std::unique_ptr<PermissionsPolicyResolver> permissions_policy_resolver_;
};

}  // namespace Permissions
