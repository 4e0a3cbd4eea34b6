#pragma once

// The desktop-owner policies and the matching of a manifest URL to one.
// Until the settings are read it holds no policy: every lookup answers none.

#include <memory>

#include "DesktopOwnerSettings/Policy.h"

class GURL;

namespace App {

class PoliciesContainer {
public:
    virtual ~PoliciesContainer() = default;

    // The policy whose URL patterns match the manifest URL.
    virtual std::shared_ptr<const Policy> GetMatchingPolicyForAppConfigUrl(const GURL&) const { return nullptr; }
    // The policy named "default".
    virtual std::shared_ptr<const Policy> GetDefaultAppPolicy() const { return nullptr; }
};

}  // namespace App
