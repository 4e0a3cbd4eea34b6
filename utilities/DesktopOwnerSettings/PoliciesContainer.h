#pragma once

// The desktop-owner policies and the matching of a manifest URL to one.
// Lookups hand out shared policies that stay valid after a later Update; any
// thread may look up while another updates.

#include <memory>

#include "DesktopOwnerSettings/Policy.h"
#include "Utils/Base/QelValue.h"

class GURL;

namespace App {

class PoliciesContainer {
public:
    virtual ~PoliciesContainer() = default;

    // Replaces every policy with those of the policies dictionary (policy
    // name to policy dictionary).
    virtual void Update(const Base::QelValue::Dict& policies) = 0;
    // The first policy whose name matches the URL, else the first whose
    // "urls" match it, in name order; null when none does.
    virtual std::shared_ptr<const Policy> GetMatchingPolicyForAppConfigUrl(const GURL& url) const = 0;
    // The policy named "default"; null when there is none.
    virtual std::shared_ptr<const Policy> GetDefaultAppPolicy() const = 0;
};

}  // namespace App
