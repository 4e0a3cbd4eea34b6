/*
 * Holds a policy's name and dictionary as its own constant members, so the references it hands out
 * stay valid and unchanged for as long as the policy object lives.
 */
#pragma once

#include <string>

#include "DesktopOwnerSettings/Policy.h"

namespace App {

class PolicyImpl : public Policy {
public:
    PolicyImpl(std::string name, Base::QelValue::Dict policy);

    const std::string& GetName() const override { return m_name; }
    bool IsDefault() const override;
    bool MatchesByName(const GURL& url) const override;
    bool MatchesByUrls(const GURL& url) const override;
    std::optional<Permissions::PermissionsCollection> GetPermissions() const override;
    const Base::QelValue::Dict& GetPolicyDict() const override { return m_policy; }

private:
    const std::string m_name;
    const Base::QelValue::Dict m_policy;
};

}  // namespace App
