/*
 * Combines the desktop owner's policies, the manifest and a directory record into one permissions
 * answer. ResolvePermissionsPolicy returns at the first source that has one, so later sources are
 * not asked and answers are never merged. The default policy is read early, because its
 * permissions decide whether ResolveTrustedAppPermissions is called, but it is used last. Each
 * outcome is logged under one channel, and the tests compare those lines word for word and in
 * order.
 */
#include "CorvaneApp/PermissionsPolicyResolverImpl.h"

#include <optional>

#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/IAppConfig.h"
#include "DesktopOwnerSettings/DosReader.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/LoggedUrl.h"

namespace Permissions {

namespace {

constexpr const char kSbd[] = "SBD";

// Wraps a definite set. An empty collection means no permissions, whereas an AllowedApisImpl built
// from nullopt means every API, so the two must not be confused.
std::unique_ptr<const TrustedApp::AllowedApis> GivenSet(PermissionsCollection permissions)
{
    return std::make_unique<TrustedApp::AllowedApisImpl>(std::move(permissions));
}

}  // namespace

PermissionsPolicyResolverImpl::PermissionsPolicyResolverImpl(
    const DesktopOwnerSettings::DosReader* dosReader, std::unique_ptr<GlobalAllowedList> galRetriever)
    : dos_reader_(dosReader), gal_retriever_(std::move(galRetriever))
{
}

// Null means that the manifest has no answer and the caller should ask the next source; it does
// not mean that permissions are refused.
std::unique_ptr<const TrustedApp::AllowedApis> ResolveTrustedAppPermissions(const IAppConfig& appConfig)
{
    const std::wstring prefix = GetAppLogPrefix(appConfig.GetAppConfigUrl());
    const std::unique_ptr<App::AppManifest> manifest = appConfig.GetAppManifest();
    if (!manifest) {
        QEL_LOG(WARNING, kSbd) << "Unable to get application manifest, will not use 'trustedAppConfig'.";
        return nullptr;
    }
    const auto trustedAppConfigs = manifest->GetTrustedAppConfigs();
    if (trustedAppConfigs.empty()) {
        QEL_LOG(INFO, kSbd) << prefix << "No valid 'trustedAppConfig' entry.";
        return nullptr;
    }
    const GURL url(appConfig.GetAppConfigUrl().GetUrl());
    for (const auto& trustedAppConfig : trustedAppConfigs) {
        const TrustedApp::AllowedApis* allowedApis = trustedAppConfig->GetAllowedApis(url);
        // This configuration has no such feature for the URL; a later one still may.
        if (!allowedApis) {
            continue;
        }
        if (allowedApis->AllowsAllApis()) {
            QEL_LOG(INFO, kSbd) << prefix << "'trustedAppConfig' granted all permissions.";
            // The object found belongs to its configuration, so the caller is given a new one of
            // its own.
            return std::make_unique<TrustedApp::AllowedApisImpl>(std::nullopt);
        }
        QEL_LOG(INFO, kSbd) << prefix << "'trustedAppConfig' defined set of permissions.";
        // Should the set be absent, an empty one takes its place; passing nullopt on would grant
        // every API.
        return GivenSet(allowedApis->GetGivenPermissions().value_or(PermissionsCollection()));
    }
    QEL_LOG(INFO, kSbd) << prefix << "No valid 'allowedAPIs' entry.";
    return nullptr;
}

std::unique_ptr<const TrustedApp::AllowedApis> PermissionsPolicyResolverImpl::ResolvePermissionsPolicy(
    std::shared_ptr<const IAppConfig> appConfig) const
{
    if (!appConfig) {
        qel_assert::OnAssert("Assertion failure", "app_config", __func__, __FILE__, __LINE__);
        // A missing configuration is reported and answered with no permissions, which keeps the
        // result non-null.
        return GivenSet({});
    }
    const QEL::AppConfigUrl& appConfigUrl = appConfig->GetAppConfigUrl();
    const std::wstring prefix = GetAppLogPrefix(appConfigUrl);
    const GURL url(appConfigUrl.GetUrl());
    QEL_LOG(INFO, kSbd) << prefix << "Resolving persmissions for '" << Utils::Network::UrlForLog(url) << "'";

    const App::PoliciesContainer* policies = dos_reader_->GetPoliciesContainer();
    const std::shared_ptr<const App::Policy> policy = policies->GetMatchingPolicyForAppConfigUrl(url);
    if (!policy) {
        QEL_LOG(INFO, kSbd) << prefix << "No matching DOS persmission policy.";
    } else if (std::optional<PermissionsCollection> permissions = policy->GetPermissions()) {
        QEL_LOG(INFO, kSbd) << prefix << "Using DOS permissions policy.";
        return GivenSet(std::move(*permissions));
    }

    const std::shared_ptr<const App::Policy> defaultPolicy = policies->GetDefaultAppPolicy();
    std::optional<PermissionsCollection> defaultPermissions =
        defaultPolicy ? defaultPolicy->GetPermissions() : std::nullopt;
    // Permissions in the default policy shut out the manifest's own claims: with a default of
    // {"System": ["d"]}, a configuration granting every API is not even read. The default itself
    // must still wait for the directory record.
    if (!defaultPermissions) {
        if (auto trusted = ResolveTrustedAppPermissions(*appConfig)) {
            QEL_LOG(INFO, kSbd) << prefix << "Using 'trustedAppConfig' permissions policy.";
            return trusted;
        }
    }

    if (!gal_retriever_) {
        QEL_LOG(INFO, kSbd) << prefix << "Skipping GAL fetching, GAL retrievier disabled";
    } else {
        const Base::QelValue::Dict permissions = gal_retriever_->RequestPermissions(appConfig);
        // An empty record, which also stands for a failed request, falls through to the default.
        // The test is on the raw record, so a non-empty one decides even if ReadPermissions finds
        // little in it to use.
        if (!permissions.empty()) {
            QEL_LOG(INFO, kSbd) << prefix << "Using GAL permissions policy.";
            return GivenSet(ReadPermissions(permissions));
        }
    }

    // Reached only when no other source has answered; from here on it is the default policy or an
    // empty set.
    if (!defaultPolicy) {
        QEL_LOG(INFO, kSbd) << prefix << "Couldn't get default DOS policy.";
        return GivenSet({});
    }
    if (defaultPermissions) {
        QEL_LOG(INFO, kSbd) << prefix << "Using DOS default permissions policy.";
        return GivenSet(std::move(*defaultPermissions));
    }
    QEL_LOG(INFO, kSbd) << prefix << "DOS default policy does not define permissions.";
    return GivenSet({});
}

}  // namespace Permissions
