#pragma once

// What the app directory knows about one application, identified by its
// manifest URL, and whether the manifest is served over HTTPS by a server
// whose certificate is trusted.
//
// Guarantees:
// - Directory answers come through the caching fetcher: a successful answer
//   is kept in the program data folder and serves, while the network fails,
//   for 30 whole days after the fetch; without a data folder nothing is kept.
// - The manifest URL travels as one value of the directory's "manifest"
//   parameter: its own "&", "#", "+" and "%" are escaped, so its query can
//   never become parameters of the directory request.
// - A file manifest makes no request; an http one is never certified, yet
//   gets its directory permissions.
// - IsCertified does its work once per object; RequestPermissions asks the
//   directory again on every call.
// - Every failure ends in a false or empty answer and a log line; nothing
//   throws.
// Not locked: one thread at a time, and the summary is read only after the
// check has ended.

#include <functional>
#include <memory>
#include <string>

#include "App/AppConfigUrl.h"
#include "CorvaneApp/GlobalAllowedList.h"
#include "Utils/Base/QelValue.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/CachingURLFetcher.h"

class AnalyticsManagerInterface;

namespace QEL {

// The maker's configuration service: the fixed app directory and the last
// fallback of the configurable one.
inline constexpr wchar_t kMakerConfigServiceUrl[] = L"https://apps.corvane.com";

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

    // The directory's info endpoint, asked again for every fetch.
    using UrlProvider = std::function<GURL()>;

    CertifiedAppInformation(UrlProvider urlProvider, std::unique_ptr<Utils::Network::CachingURLFetcher> fetcher);
    ~CertifiedAppInformation() override;

    CertifiedAppInformation(const CertifiedAppInformation&) = delete;
    CertifiedAppInformation& operator=(const CertifiedAppInformation&) = delete;

    // The directory's permission grants for the application; empty when
    // none could be retrieved.
    Base::QelValue::Dict RequestPermissions(std::shared_ptr<const IAppConfig> appConfig) override;

    void SetAppInfo(const AppConfigUrl& url, std::shared_ptr<const IAppConfig> appConfig, bool isOptedIn);
    // Certified: the manifest passes the HTTPS check and the directory lists
    // the application as certified.
    bool IsCertified();
    CertifiedInfo GetCertifiedInfo() const;
    // Queues the "corvane-certified" event on the manager (none: only logged).
    void SendCertifiedAnalytics(AnalyticsManagerInterface* manager) const;
    bool IsOptedIntoCertifiedApp() const { return m_info.isOptedIntoCertifiedApp; }

    // "?manifest=" and the manifest URL as one query value, after the
    // endpoint's canonical text: the request the directory receives.
    static std::wstring MakeRequestUrl(const GURL& endpoint, const std::wstring& manifestUrl);
    // The name of the file that keeps the answer to a request URL, in the
    // program data folder: "certified_app_info_cache_" and the request URL's
    // CityHash64 over its UTF-32LE code units, in decimal.
    static std::wstring CacheFileName(const std::wstring& requestUrl);

private:
    bool RetrieveCertifiedAppInfo();
    bool ManifestUrlSSLCertIsValid() const;
    void ParseAppDirectoryResponse(const std::wstring& response);
    void PrintCertifiedInfo() const;
    std::wstring LogPrefix() const;

    AppConfigUrl m_manifestUrl;
    std::shared_ptr<const IAppConfig> m_appConfig;
    bool m_hasRun = false;
    CertifiedInfo m_info;
    // Sent with the analytics event; nothing assigns it.
    int m_daysSinceCertified = 0;
    UrlProvider m_urlProvider;
    std::unique_ptr<Utils::Network::CachingURLFetcher> m_fetcher;
};

// The maker's app directory: "<maker's configuration service>/api/v1/info".
GURL GetAppDirectoryInfoUrl();
// Asks the maker's app directory through a new caching fetcher.
std::unique_ptr<CertifiedAppInformation> CreateCertifiedAppInformation();

}  // namespace QEL
