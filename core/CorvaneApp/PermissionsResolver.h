#pragma once

// Compares the permissions an application requests with its permissions
// policy and with the permissions stored for it earlier.

#include <memory>

#include "Permissions/PermissionsCollection.h"

class IAppConfig;

namespace Permissions {

class PermissionsResolver {
public:
    struct Result {
        // What the policy grants; every request when it allows all APIs.
        PermissionsCollection granted;
        // The enabled requests that granted does not decide.
        PermissionsCollection ambiguous;
        // The members of ambiguous that the stored permissions do not decide
        // either.
        PermissionsCollection undecided;
    };

    virtual ~PermissionsResolver() = default;

    virtual Result ResolvePermissions(std::shared_ptr<IAppConfig> appConfig) const = 0;
};

}  // namespace Permissions
