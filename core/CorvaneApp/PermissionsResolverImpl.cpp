/*
 * Sorts an application's requested permissions into granted, ambiguous and undecided in two
 * passes: first against the resolved policy, then, for what is left, against the entry the state
 * cache holds for the manifest URL. Both passes use GetAmbiguousPermissions, which adds debug
 * logging around SelectAmbiguous. The work stops as soon as a step leaves nothing to decide, so
 * the cache is read only when the policy leaves a request open. No state is kept between calls.
 */
#include "CorvaneApp/PermissionsResolverImpl.h"

#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/IAppConfig.h"
#include "Models/IQELCache.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Permissions {

namespace {

constexpr const char kResolverCategory[] = "SBD";

}  // namespace

PermissionsResolverImpl::PermissionsResolverImpl(
    QEL::Models::IQELCache* cache, std::unique_ptr<PermissionsPolicyResolver> permissionsPolicyResolver)
    : qel_cache_(cache), permissions_policy_resolver_(std::move(permissionsPolicyResolver))
{
    QEL_ASSERT_REPORT_IF_FALSE(qel_cache_, "qel_cache_", "Assertion failure");
    QEL_ASSERT_REPORT_IF_FALSE(permissions_policy_resolver_, "permissions_policy_resolver_", "Assertion failure");
}

PermissionsResolver::Result PermissionsResolverImpl::ResolvePermissions(std::shared_ptr<IAppConfig> appConfig) const
{
    // Every early return hands this back with the fields not yet reached still empty.
    Result result;
    if (!appConfig) {
        qel_assert::OnAssert("Assertion failure", "app_config", __func__, __FILE__, __LINE__);
        return result;
    }
    const QEL::AppConfigUrl url = appConfig->GetAppConfigUrl();
    const std::wstring prefix = GetAppLogPrefix(url);
    const PermissionsCollection requested = ReadPermissions(appConfig->GetEffectivePermissions());
    // Checked before the policy is resolved, so a manifest without a readable request costs no
    // lookup; {"System": 5} also ends here.
    if (requested.empty()) {
        QEL_LOG(INFO, kResolverCategory) << prefix << "Application did not request permissions to secure APIs.";
        return result;
    }

    const std::unique_ptr<const TrustedApp::AllowedApis> policy =
        permissions_policy_resolver_->ResolvePermissionsPolicy(appConfig);
    if (policy && policy->AllowsAllApis()) {
        QEL_LOG(INFO, kResolverCategory) << prefix << "All permissions granted";
        // Copied as requested, disabled entries included: {"a": true, "b": false} comes back
        // whole.
        result.granted = requested;
        return result;
    }
    if (policy) {
        // A policy that neither allows all APIs nor carries a set grants nothing.
        result.granted = policy->GetGivenPermissions().value_or(PermissionsCollection());
        QEL_LOG(INFO, kResolverCategory) << prefix << "Using permissions policy: " << result.granted;
    } else {
        QEL_LOG(WARNING, kResolverCategory) << prefix << "Failed to resolve permissions policy.";
    }

    // After a failed policy granted is still empty, so this selects each enabled request.
    result.ambiguous = GetAmbiguousPermissions(url, requested, result.granted);
    if (result.ambiguous.empty()) {
        QEL_LOG(INFO, kResolverCategory) << prefix << "All permissions covered by the policy.";
        return result;
    }
    // Only the leftovers meet the stored entry, so it cannot change what the policy has already
    // decided.
    const PermissionsCollection stored = ReadPermissions(qel_cache_->GetAllowedApis(url.GetUrl()));
    result.undecided = GetAmbiguousPermissions(url, result.ambiguous, stored);
    return result;
}

PermissionsCollection PermissionsResolverImpl::GetAmbiguousPermissions(
    const QEL::AppConfigUrl& url, const PermissionsCollection& requested, const PermissionsCollection& granted) const
{
    const std::wstring prefix = GetAppLogPrefix(url);
    QEL_LOG(DEBUG, kResolverCategory) << prefix << "Comparing the granted API permissions:\n " << granted;
    QEL_LOG(DEBUG, kResolverCategory) << prefix << "with the app's requested API permissions:\n " << requested;
    PermissionsCollection ambiguous = SelectAmbiguous(requested, granted);
    QEL_LOG(DEBUG, kResolverCategory) << prefix << "The following API permissions are ambiguous:\n " << ambiguous;
    return ambiguous;
}

}  // namespace Permissions
