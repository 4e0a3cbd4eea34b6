#pragma once

// Holds the policies of the last Update in name order. An Update builds the
// new policies aside and swaps them in whole, so a lookup sees the old set or
// the new one, never a mixture. Entries that are not dictionaries are logged
// and skipped.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DesktopOwnerSettings/PoliciesContainer.h"

namespace App {

class PoliciesContainerImpl : public PoliciesContainer {
public:
    using PolicyFactory =
        std::function<std::unique_ptr<Policy>(const std::string& name, const Base::QelValue::Dict& policy)>;

    explicit PoliciesContainerImpl(PolicyFactory policyFactory);

    void Update(const Base::QelValue::Dict& policies) override;
    std::shared_ptr<const Policy> GetMatchingPolicyForAppConfigUrl(const GURL& url) const override;
    std::shared_ptr<const Policy> GetDefaultAppPolicy() const override;

private:
    using Policies = std::vector<std::shared_ptr<const Policy>>;

    std::shared_ptr<const Policies> Snapshot() const;

    const PolicyFactory m_policyFactory;
    // Guards m_policies.
    mutable std::mutex m_mutex;
    std::shared_ptr<const Policies> m_policies;
};

}  // namespace App
