#pragma once

// The secure-by-default gate that decides, just before an application's
// runtime is launched, which of the permissions its manifest requests it
// receives. The program does not have the gate yet: asking it logs
// "Not available: QEL::Security::SecureByDefault" and lets the application
// launch without granting it any permission.

#include <memory>
#include <string>

#include "Utils/Log/QelLog.h"
#include "Utils/Network/CachingURLFetcher.h"

class CorvaneApp;
class DesktopOwnerSettingsConfig;
class IAppConfig;
class IResourceFactory;

namespace QEL::Security {

class SecureByDefault {
public:
    SecureByDefault(const std::wstring& desktopOwnerSettingsUrl, DesktopOwnerSettingsConfig* desktopOwnerSettingsConfig,
        IResourceFactory* resourceFactory, std::unique_ptr<Utils::Network::CachingURLFetcher> fetcher)
        : m_desktopOwnerSettingsUrl(desktopOwnerSettingsUrl),
          m_desktopOwnerSettingsConfig(desktopOwnerSettingsConfig),
          m_resourceFactory(resourceFactory),
          m_fetcher(std::move(fetcher))
    {
    }

    bool IsSecure(std::shared_ptr<CorvaneApp>, std::shared_ptr<IAppConfig>)
    {
        Log::NotAvailable("QEL::Security::SecureByDefault");
        return true;
    }

private:
    std::wstring m_desktopOwnerSettingsUrl;
    DesktopOwnerSettingsConfig* m_desktopOwnerSettingsConfig;
    IResourceFactory* m_resourceFactory;
    std::unique_ptr<Utils::Network::CachingURLFetcher> m_fetcher;
};

}  // namespace QEL::Security
