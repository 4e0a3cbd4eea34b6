#pragma once

// The "allowedAPIs" feature of a trusted-app configuration: every secured
// API, or a given set of API permissions. Immutable once built.

#include "Permissions/PermissionsCollection.h"
#include "Utils/Base/QelValue.h"

#include <memory>
#include <optional>

namespace TrustedApp {

class AllowedApis {
public:
    virtual ~AllowedApis() = default;

    virtual bool AllowsAllApis() const = 0;
    // Present exactly when AllowsAllApis is false.
    virtual const std::optional<Permissions::PermissionsCollection>& GetGivenPermissions() const = 0;
};

class AllowedApisImpl : public AllowedApis {
public:
    // No value: every API; a value: that set, possibly empty.
    explicit AllowedApisImpl(std::optional<Permissions::PermissionsCollection> givenPermissions);

    // From a feature object whose "parameters" hold "type" "all", or "given"
    // with a permissions dictionary under "permissions". Null after a warning
    // ("TRUSTED_APP") for any other shape.
    static std::unique_ptr<AllowedApis> Create(const Base::QelValue::Dict& feature);

    bool AllowsAllApis() const override;
    const std::optional<Permissions::PermissionsCollection>& GetGivenPermissions() const override;

private:
    const std::optional<Permissions::PermissionsCollection> givenPermissions_;
};

}  // namespace TrustedApp
