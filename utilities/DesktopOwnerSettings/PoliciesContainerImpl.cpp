/*
 * Keeps the current policies in a vector that is not changed once published, and answers lookups
 * from it. Update fills a new vector through the factory and swaps the pointer; a lookup copies
 * the pointer through Snapshot and searches without holding the lock. Returned policies share
 * ownership and so outlive a swap.
 */
#include "DesktopOwnerSettings/PoliciesContainerImpl.h"

#include <utility>

#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace App {

namespace {

void LogMatched(const Policy& policy)
{
    QEL_LOG(DEBUG, "APP_DOS") << "Matched to policy " << policy.GetName() << ":\n"
                              << Base::QelValue(policy.GetPolicyDict());
}

}  // namespace

// Starts with an empty vector rather than null, because lookups dereference the snapshot without a
// check.
PoliciesContainerImpl::PoliciesContainerImpl(PolicyFactory policyFactory)
    : m_policyFactory(std::move(policyFactory)), m_policies(std::make_shared<const Policies>())
{
}

void PoliciesContainerImpl::Update(const Base::QelValue::Dict& policies)
{
    auto updated = std::make_shared<Policies>();
    for (const auto& [key, value] : policies) {
        const Base::QelValue::Dict* policy = value.GetIfDict();
        if (policy == nullptr) {
            QEL_LOG(WARNING, "APP_DOS") << "Ignoring policy entry for key: '" << key
                                        << "', because it has non dict value: '" << value << "'";
            continue;
        }
        updated->push_back(m_policyFactory(base::WideToUTF8(std::wstring_view(key)), *policy));
    }
    // Locked only for the swap, so building the policies does not hold up lookups.
    std::lock_guard lock(m_mutex);
    m_policies = std::move(updated);
}

std::shared_ptr<const Policy> PoliciesContainerImpl::GetMatchingPolicyForAppConfigUrl(const GURL& url) const
{
    const std::shared_ptr<const Policies> policies = Snapshot();
    // All names are tried before the first "urls" list, so a late policy that matches by name
    // beats an earlier one that matches by list.
    for (const auto matches : {&Policy::MatchesByName, &Policy::MatchesByUrls}) {
        for (const std::shared_ptr<const Policy>& policy : *policies) {
            if (((*policy).*matches)(url)) {
                LogMatched(*policy);
                return policy;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<const Policy> PoliciesContainerImpl::GetDefaultAppPolicy() const
{
    const std::shared_ptr<const Policies> policies = Snapshot();
    for (const std::shared_ptr<const Policy>& policy : *policies) {
        if (policy->IsDefault()) {
            QEL_LOG(DEBUG, "APP_DOS") << "Using default policy: '" << Base::QelValue(policy->GetPolicyDict()) << "'.";
            return policy;
        }
    }
    QEL_LOG(DEBUG, "APP_DOS") << "Default policy not found.";
    return nullptr;
}

std::shared_ptr<const PoliciesContainerImpl::Policies> PoliciesContainerImpl::Snapshot() const
{
    // The copy made under the lock keeps the vector alive while the caller loops over it, even if
    // an Update replaces it meanwhile.
    std::lock_guard lock(m_mutex);
    return m_policies;
}

}  // namespace App
