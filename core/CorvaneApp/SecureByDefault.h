#pragma once

// The secure-by-default gate: decides, just before an application's runtime
// is launched, which of the permissions its manifest requests it receives,
// writes that set into the application, remembers in the state cache
// ("allowedApis") what was allowed beyond the policy for its manifest URL,
// and queues one "secureByDefault" analytics event. Applications that request
// nothing, run a runtime below 20.0.0.0 or are trusted legacy apps are exempt
// and keep their permissions. The answer is true whenever both the
// application and its configuration are given; it never prompts. Built for
// one check on the caller's thread and dropped after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Permissions/PermissionsCollection.h"
#include "Utils/MatchPattern/url/GURL.h"

class AnalyticsManagerInterface;
class CorvaneApp;
class DesktopOwnerSettingsConfig;
class IAppConfig;
class IMasterConfig;
class IResourceFactory;

namespace QEL::Models {
class IQELCache;
}

namespace QEL::Security {

class SecureByDefault {
public:
    // The app-directory endpoint the policy resolution asks.
    using AppDirectoryUrlProvider = std::function<GURL()>;
    // The program's analytics manager, which the decision's event goes to;
    // null sends no event.
    using AnalyticsManagerProvider = std::function<std::shared_ptr<AnalyticsManagerInterface>()>;

    // dosUrl: the desktop-owner settings URL, reported with the decision.
    // The settings configuration and the factory are not owned and outlive
    // the gate; the configuration and the state cache come from the factory.
    // appDirectoryUrl: the app-directory endpoint; empty for the maker's.
    // analyticsManager: asked when the decision is made; empty sends no event.
    SecureByDefault(const std::wstring& dosUrl, const DesktopOwnerSettingsConfig* dosConfig,
        IResourceFactory* resourceFactory, AppDirectoryUrlProvider appDirectoryUrl = {},
        AnalyticsManagerProvider analyticsManager = {});

    // Called once per gate.
    bool IsSecure(std::shared_ptr<CorvaneApp> app, std::shared_ptr<IAppConfig> appConfig);

private:
    bool CheckPermissions(const std::wstring& url, const std::shared_ptr<IAppConfig>& appConfig);
    bool IsExempt(const std::shared_ptr<IAppConfig>& appConfig);
    void ApplyDefaultDeny(const std::wstring& url);
    bool PermissionsMatchPolicy(const std::shared_ptr<IAppConfig>& appConfig);
    bool SbdAction(const std::shared_ptr<IAppConfig>& appConfig);
    bool StoreDecision(const std::shared_ptr<IAppConfig>& appConfig, bool allowed);
    void Grant(const Permissions::PermissionsCollection& permissions);
    void SendAnalytics(const std::shared_ptr<CorvaneApp>& app, bool decision) const;

    std::shared_ptr<CorvaneApp> m_application;
    bool m_isDosAvailable;
    std::wstring m_dosUrl;
    const DesktopOwnerSettingsConfig* m_dosConfig;
    std::wstring reason;
    Permissions::PermissionsCollection ambiguous;
    Permissions::PermissionsCollection granted;
    IMasterConfig* m_masterConfig;
    std::shared_ptr<QEL::Models::IQELCache> m_cache;
    std::int64_t m_elapsedTime = 0;
    AppDirectoryUrlProvider m_appDirectoryUrl;
    AnalyticsManagerProvider m_analyticsManager;
};

}  // namespace QEL::Security
