#pragma once

// What the app directory knows about one application. Until the lookup is
// built, only its summary and its permission source are declared: the
// source logs "Not available: QEL::CertifiedAppInformation" and grants
// nothing.

#include <functional>
#include <memory>
#include <string>

#include "CorvaneApp/GlobalAllowedList.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/CachingURLFetcher.h"

namespace QEL {

class CertifiedAppInformation : public GlobalAllowedList {
public:
    // The summary of one certification check; a default summary certifies
    // nothing.
    struct CertifiedInfo {
        bool isOptedIntoCertifiedApp = false;
        bool hasValidSSLCert = false;
        bool isCertifiedInAppDirectory = false;
        bool isCertified = false;
        bool enableDosCapture = false;
        bool appAnalytics = true;
        std::wstring protocolUsed;
        Base::QelValue::Dict desktopOwnerSettings;
        Base::QelValue::Dict permissions;
    };

    CertifiedAppInformation(
        std::function<GURL()> /*urlProvider*/, std::unique_ptr<Utils::Network::CachingURLFetcher> /*fetcher*/)
    {
    }

    Base::QelValue::Dict RequestPermissions(std::shared_ptr<const IAppConfig> /*appConfig*/) override
    {
        Log::NotAvailable("QEL::CertifiedAppInformation");
        return {};
    }
};

// The maker's app-directory endpoint.
inline GURL GetAppDirectoryInfoUrl()
{
    return GURL();
}

}  // namespace QEL
