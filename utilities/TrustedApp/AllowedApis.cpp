/*
 * Turns the "allowedAPIs" feature object into a grant of every API or of a given permission set.
 * Both cases share one optional: Create leaves it empty for "all" and fills it from
 * ReadPermissions for "given", and both accessors read it, so their answers cannot disagree.
 */
#include "TrustedApp/AllowedApis.h"

#include "Utils/Log/QelLog.h"

namespace TrustedApp {

AllowedApisImpl::AllowedApisImpl(std::optional<Permissions::PermissionsCollection> givenPermissions)
    : givenPermissions_(std::move(givenPermissions))
{
}

std::unique_ptr<AllowedApis> AllowedApisImpl::Create(const Base::QelValue::Dict& feature)
{
    const Base::QelValue::Dict* parameters = feature.FindDict(L"parameters");
    if (parameters == nullptr) {
        QEL_LOG(WARNING, "TRUSTED_APP") << "'parameters' missing or not a dictionary, required by: 'allowedAPIs'.";
        return nullptr;
    }
    const std::wstring* type = parameters->FindString(L"type");
    if (type == nullptr) {
        QEL_LOG(WARNING, "TRUSTED_APP") << "'type' missing or not a string, required by: 'allowedAPIs'.";
        return nullptr;
    }
    // The comparison is exact, so "All" ends in the unknown type warning. With "all", a
    // "permissions" entry beside it is not looked at.
    if (*type == L"all") {
        return std::make_unique<AllowedApisImpl>(std::nullopt);
    }
    if (*type == L"given") {
        const Base::QelValue::Dict* permissions = parameters->FindDict(L"permissions");
        if (permissions == nullptr) {
            QEL_LOG(WARNING, "TRUSTED_APP")
                << "'permissions' missing or not a dictionary, required by: 'allowedAPIs' with type: 'given'.";
            return nullptr;
        }
        return std::make_unique<AllowedApisImpl>(Permissions::ReadPermissions(*permissions));
    }
    QEL_LOG(WARNING, "TRUSTED_APP") << "Unknown type: '" << *type << "' for feature: 'allowedAPIs'.";
    return nullptr;
}

bool AllowedApisImpl::AllowsAllApis() const
{
    // An empty collection is still a value and answers false here; only an optional without a
    // value means every API.
    return !givenPermissions_.has_value();
}

const std::optional<Permissions::PermissionsCollection>& AllowedApisImpl::GetGivenPermissions() const
{
    return givenPermissions_;
}

}  // namespace TrustedApp
