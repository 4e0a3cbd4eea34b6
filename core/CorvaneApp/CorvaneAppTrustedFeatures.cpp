/*
 * Finds the codecs and the extension server URLs granted to an application. Both lookups walk the
 * manifest's trusted-app configurations in order and stop at the first that answers for the
 * application's manifest URL. The extension server URLs are first sought in the master config, and
 * a non-empty list there ends the search before the manifest is touched. Each failure is logged
 * under the lookup's own channel and gives an empty list.
 */
#include "CorvaneApp/CorvaneApp.h"

#include "Config/MasterConfig.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr const char kCodecs[] = "CODECS";
constexpr const char kExtensionServerUrls[] = "EXTENSION_SERVER_URLS";

}  // namespace

// Every path returns a list, so the optional is always filled here: an empty list means that the
// lookup ran and found nothing.
std::optional<Base::QelValue::List> CorvaneApp::RetrieveCodecs(const std::shared_ptr<IAppConfig>& appConfig) const
{
    const std::unique_ptr<App::AppManifest> manifest = appConfig->GetAppManifest();
    if (!manifest) {
        QEL_LOG(WARNING, kCodecs) << LogPrefix()
                                  << "Unable to get application manifest, will not use 'trustedAppConfig'.";
        return Base::QelValue::List();
    }
    const auto trustedAppConfigs = manifest->GetTrustedAppConfigs();
    if (trustedAppConfigs.empty()) {
        QEL_LOG(INFO, kCodecs) << LogPrefix() << "No valid 'trustedAppConfig' entry.";
        return Base::QelValue::List();
    }
    const GURL url(appConfig->GetAppConfigUrl().GetUrl());
    for (const auto& trustedAppConfig : trustedAppConfigs) {
        // Null only means that this configuration has no codecs for the URL, so the search goes
        // on. The first list found is taken whole; lists of several configurations are not merged.
        if (const TrustedApp::Codecs* codecs = trustedAppConfig->GetCodecs(url)) {
            return codecs->GetCodecList();
        }
    }
    QEL_LOG(INFO, kCodecs) << LogPrefix() << "No valid 'codecs' entry.";
    return Base::QelValue::List();
}

Base::QelValue::List CorvaneApp::RetrieveExtensionServerUrls(const std::shared_ptr<IAppConfig>& appConfig) const
{
    const Base::QelValue::List configured = m_host.masterConfig->GetExtensionServerURLs();
    // An empty list counts as not configured and falls through to the manifest.
    if (!configured.empty()) {
        QEL_LOG(INFO, kExtensionServerUrls)
            << LogPrefix() << "Retrieved extension server urls from DesktopOwnerSettings. " << configured;
        return configured;
    }
    QEL_LOG(INFO, kExtensionServerUrls) << LogPrefix()
                                        << "Did not find extension server urls from DesktopOwnerSettings, trying "
                                           "trustedAppConfig.";
    const std::unique_ptr<App::AppManifest> manifest = appConfig->GetAppManifest();
    if (!manifest) {
        QEL_LOG(WARNING, kExtensionServerUrls)
            << LogPrefix() << "Unable to get application manifest, will not 'trustedAppConfig'.";
        return {};
    }
    const auto trustedAppConfigs = manifest->GetTrustedAppConfigs();
    if (trustedAppConfigs.empty()) {
        QEL_LOG(INFO, kExtensionServerUrls) << LogPrefix() << "No valid 'trustedAppConfig' entry.";
        return {};
    }
    const GURL url(appConfig->GetAppConfigUrl().GetUrl());
    for (const auto& trustedAppConfig : trustedAppConfigs) {
        // Chosen independently of the codecs: one configuration can supply these URLs and another
        // the codecs.
        if (const TrustedApp::ExtensionServers* servers = trustedAppConfig->GetExtensionServers(url)) {
            QEL_LOG(INFO, kExtensionServerUrls)
                << LogPrefix() << "Retrieved extension server urls from trustedAppConfig. " << servers->GetServerUrls();
            return servers->GetServerUrls();
        }
    }
    QEL_LOG(INFO, kExtensionServerUrls) << LogPrefix() << "No valid 'extensionServerURLs' entry.";
    return {};
}
