/*
 * Settles which permissions an application receives by combining the policy, the allowances stored
 * earlier and the configured default. IsSecure keeps the application in a member and runs
 * CheckPermissions, which returns at once for exempt applications and otherwise resolves, grants
 * and, if the default had to decide, stores the outcome. The steps share granted, ambiguous and
 * reason: PermissionsMatchPolicy fills the first two, while IsExempt starts the reason and
 * SbdAction extends it. Their order therefore matters, and the analytics event comes last because
 * it reports the finished reason.
 */
#include "CorvaneApp/SecureByDefault.h"

#include <algorithm>
#include <limits>

#include "Analytics/AnalyticsManagerInterface.h"
#include "Analytics/ScopedAnalyticsEvent.h"
#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/IAppConfig.h"
#include "Config/IMasterConfig.h"
#include "Config/IResourceFactory.h"
#include "CorvaneApp/CertifiedAppInformation.h"
#include "CorvaneApp/CorvaneApp.h"
#include "CorvaneApp/PermissionsPolicyResolverImpl.h"
#include "CorvaneApp/PermissionsResolverImpl.h"
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"
#include "Models/IQELCache.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/UrlMatchesPatterns.h"
#include "Utils/Network/CachingURLFetcherImpl.h"

namespace QEL::Security {

namespace {

constexpr const char kSbd[] = "SBD";

const Version& RuntimeThreshold()
{
    static const Version threshold(L"20.0.0.0");
    return threshold;
}

}  // namespace

// The settings and the factory are used in the initializer list, so neither may be null. Whether
// the desktop owner file exists is read once here and reported later as it was then.
SecureByDefault::SecureByDefault(const std::wstring& dosUrl, const DesktopOwnerSettingsConfig* dosConfig,
    IResourceFactory* resourceFactory, AppDirectoryUrlProvider appDirectoryUrl,
    AnalyticsManagerProvider analyticsManager)
    : m_isDosAvailable(dosConfig->DesktopOwnerFileExists()),
      m_dosUrl(dosUrl),
      m_dosConfig(dosConfig),
      m_masterConfig(resourceFactory->GetMasterConfig()),
      m_cache(resourceFactory->GetCache()),
      m_appDirectoryUrl(appDirectoryUrl ? std::move(appDirectoryUrl) : GetAppDirectoryInfoUrl),
      m_analyticsManager(std::move(analyticsManager))
{
}

bool SecureByDefault::IsSecure(std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig)
{
    // Returns before SendAnalytics, so a refusal for a missing argument produces no event.
    if (!app || !appConfig) {
        QEL_LOG(DEBUG, kSbd) << "Nullptr encountered";
        return false;
    }
    // The helpers below read the application from the member; the parameter is empty after the
    // move.
    m_application = std::move(app);
    const bool decision = CheckPermissions(m_application->GetAppConfigUrl(), appConfig);
    SendAnalytics(m_application, decision);
    return decision;
}

// Each path returns true; the paths differ in what is granted and stored. With a and b requested
// and a policy granting a, a default of "allow" grants both and stores b, while "prompt" grants
// only a and stores an empty entry.
bool SecureByDefault::CheckPermissions(const std::wstring& url, const std::shared_ptr<IAppConfig>& appConfig)
{
    if (IsExempt(appConfig)) {
        return true;
    }
    // Must precede PermissionsMatchPolicy, which reads the same cache entry; otherwise an earlier
    // allowance could still settle a request under "deny".
    ApplyDefaultDeny(url);
    if (PermissionsMatchPolicy(appConfig)) {
        Grant(Permissions::MergePermissions(granted, ambiguous));
        return true;
    }
    const bool allowed = SbdAction(appConfig);
    // On a refusal the application still receives what the policy grants.
    Grant(allowed ? Permissions::MergePermissions(granted, ambiguous) : granted);
    return StoreDecision(appConfig, allowed);
}

// Exempt applications never reach Grant, so their permissions are left untouched. When none of the
// tests applies, the reason keeps its first half, ending in a space, for SbdAction to append to.
bool SecureByDefault::IsExempt(const std::shared_ptr<IAppConfig>& appConfig)
{
    const Version version = m_application->GetRuntimeVersion();
    if (!m_application->RequestsPermissions()) {
        reason = L"No Requested Permissions";
        return true;
    }
    if (version < RuntimeThreshold()) {
        reason = L"Runtime less than v20";
        return true;
    }
    const bool listed = UrlMatchesPatterns(appConfig->GetAppConfigUrl().GetUrl(), m_dosConfig->GetTrustedLegacyApps());
    reason = listed ? L"In trusted legacy app list. " : L"Not in trusted legacy app list. ";
    return listed;
}

// Replaces the stored entry with an empty one and saves it at once. The comparison is exact, so
// "Deny" would not trigger it.
void SecureByDefault::ApplyDefaultDeny(const std::wstring& url)
{
    if (m_masterConfig->GetSecureAPIDefaultPermission() != L"deny") {
        return;
    }
    m_cache->SetAllowedApis(url, Base::QelValue::Dict());
    m_cache->Save();
}

bool SecureByDefault::PermissionsMatchPolicy(const std::shared_ptr<IAppConfig>& appConfig)
{
    // Stays null when the list is disabled, and then neither the retriever nor its URL fetcher is
    // created.
    std::unique_ptr<GlobalAllowedList> galRetriever;
    if (!m_masterConfig->GetDisableGAL()) {
        galRetriever = std::make_unique<CertifiedAppInformation>(
            m_appDirectoryUrl, std::make_unique<Utils::Network::CachingURLFetcherImpl>());
    }
    const Permissions::PermissionsResolverImpl resolver(m_cache.get(),
        std::make_unique<Permissions::PermissionsPolicyResolverImpl>(
            m_dosConfig->GetDosReader(), std::move(galRetriever)));
    Permissions::PermissionsResolver::Result result = resolver.ResolvePermissions(appConfig);
    // Kept in members because CheckPermissions grants from both and StoreDecision writes
    // ambiguous.
    granted = std::move(result.granted);
    ambiguous = std::move(result.ambiguous);
    return Permissions::PermissionsCollection::IsEmpty(result.undecided);
}

bool SecureByDefault::SbdAction(const std::shared_ptr<IAppConfig>& appConfig)
{
    const std::wstring prefix = GetAppLogPrefix(appConfig->GetAppConfigUrl());
    const bool trusted = m_masterConfig->GetEnableSBDLocalhostTrusted();
    QEL_LOG(DEBUG, kSbd) << prefix << "bIsLocalhostTrusted" << (trusted ? 1 : 0);
    bool allowed = false;
    // Tested before the default, so a trusted localhost manifest is allowed even under "deny".
    if (trusted && appConfig->IsLocalhostManifest()) {
        reason += L"Allowed because app config domain is localhost";
        allowed = true;
    } else {
        const std::wstring defaultPermission = m_masterConfig->GetSecureAPIDefaultPermission();
        if (defaultPermission == L"allow") {
            reason += L"Allowed by Desktop Owner Settings";
            allowed = true;
        } else if (defaultPermission == L"deny") {
            reason += L"Denied by Desktop Owner Settings";
        } else {
            // Any other value, such as "prompt" or "Allow", refuses without adding to the reason
            // or logging it.
            return false;
        }
    }
    QEL_LOG(INFO, "VERBOSE") << prefix << "SBD: " << reason;
    return allowed;
}

bool SecureByDefault::StoreDecision(const std::shared_ptr<IAppConfig>& appConfig, bool allowed)
{
    if (m_application->GetRuntimeVersion() >= RuntimeThreshold()) {
        // Stores only what went beyond the policy, so the policy's own grants are worked out
        // afresh at the next launch. A refusal stores an empty entry, which decides nothing, so
        // the same requests are open again next time.
        m_cache->SetAllowedApis(appConfig->GetAppConfigUrl().GetUrl(),
            allowed ? Permissions::PermissionsCollection::ToDict(ambiguous) : Base::QelValue::Dict());
        m_cache->Save();
    }
    return true;
}

void SecureByDefault::Grant(const Permissions::PermissionsCollection& permissions)
{
    m_application->SetPermissions(Permissions::PermissionsCollection::ToDict(permissions));
}

void SecureByDefault::SendAnalytics(const std::shared_ptr<CorvaneApp>& app, bool decision) const
{
    // Declared before the event, which gets only the raw pointer, so the manager is still alive
    // when the event is destroyed.
    const std::shared_ptr<AnalyticsManagerInterface> manager = m_analyticsManager ? m_analyticsManager() : nullptr;
    ScopedAnalyticsEvent event(L"secureByDefault", manager.get());
    event.SetValue(L"isSecure", decision);
    event.SetValue(L"reason", reason);
    event.SetValue(L"elapsedTime",
        static_cast<int>(std::clamp<std::int64_t>(
            m_elapsedTime, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
    event.SetValue(L"isDosAvailable", m_isDosAvailable);
    event.SetValue(L"dosUrl", m_dosUrl);
    event.SetValue(L"dosWhiteListObj", m_dosConfig->GetWhitelistJson());
    Base::QelValue::List trustedLegacyApps;
    for (const std::wstring& pattern : m_dosConfig->GetTrustedLegacyApps()) {
        trustedLegacyApps.Append(pattern);
    }
    event.SetValue(L"dosTrustedLegacyApps", trustedLegacyApps);
    event.SetValue(L"dosApplicationSettings", WriteJson(m_dosConfig->GetApplicationSettings()));
    event.SetValue(L"manifestUrl", app->GetAppConfigUrl());
    event.SetValue(L"appConfig", app->TakeAppConfigJson());
    event.SetValue(L"runtimeVersion", app->GetRuntimeVersion().ToString());
    event.SetValue(L"appRequestsPermissions", app->RequestsPermissions());
}

}  // namespace QEL::Security
