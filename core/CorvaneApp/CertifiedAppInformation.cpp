/*
 * Decides whether an application counts as certified and fetches the permissions the app directory
 * records for its manifest. SetAppInfo followed by IsCertified probes the manifest's server over
 * HTTPS, looks the manifest up in the directory and combines both answers; RequestPermissions does
 * the lookup alone. Both routes go through RetrieveCertifiedAppInfo, which builds the request URL,
 * names the cache file after it and hands the answer to ParseAppDirectoryResponse. The results
 * gather in m_info, which the summary, the analytics event and the log listing read, so those are
 * complete only after IsCertified.
 */
#include "CorvaneApp/CertifiedAppInformation.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Analytics/ScopedAnalyticsEvent.h"
#include "App/AppUniqueLogIdProvider.h"
#include "App/IAppConfig.h"
#include "App/ResourceFactory.h"
#include "Services/Retrievers/CertifiedAppCacheStrategy.h"
#include "Utils/Base/CityHash.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/IFileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/CachingURLFetcherImpl.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Paths/PlatformPaths.h"

namespace QEL {

namespace {

// Age is counted in whole days: an answer 30 days and 23 hours old still serves, one of 31 days
// has expired.
constexpr std::int32_t kCacheMaxDays = 30;
constexpr int kTimeoutSeconds = 10;
constexpr wchar_t kCacheIdPrefix[] = L"certified_app_info_cache_";
// The form in which GetProtocolName reports a file URL, not the URL's scheme text.
constexpr wchar_t kFileProtocol[] = L"file-protocol";

// The characters of a manifest URL that would split or change the
// directory's query (the normalised URL holds no blanks), with their escapes.
constexpr std::pair<wchar_t, const wchar_t*> kQueryEscapes[] = {
    {L'%', L"%25"}, {L'&', L"%26"}, {L'#', L"%23"}, {L'+', L"%2B"}};

std::wstring EscapeQueryValue(const std::wstring& value)
{
    // The input is walked once and escapes go to a separate string, so the '%' of an escape is not
    // escaped again: "a%41&b" becomes "a%2541%26b".
    std::wstring escaped;
    for (const wchar_t c : value) {
        const auto* escape = std::find_if(
            std::begin(kQueryEscapes), std::end(kQueryEscapes), [c](const auto& entry) { return entry.first == c; });
        if (escape != std::end(kQueryEscapes)) {
            escaped += escape->second;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The text's UTF-32 code units, four little-endian bytes each.
std::string Utf32LittleEndian(const std::wstring& text)
{
    // The lowest byte goes first whatever the host's byte order, which keeps the hash built on it
    // stable: 'A' (0x41) gives 41 00 00 00.
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (const wchar_t c : text) {
        const auto unit = static_cast<std::uint32_t>(c);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((unit >> shift) & 0xff);
        }
    }
    return bytes;
}

// An absent key or a value of another type leaves member as it was, so the defaults of the summary
// hold: "isCertified": "true" is a string and stays false, a missing appAnalytics stays true.
void ReadBool(const Base::QelValue::Dict& response, const wchar_t* key, bool& member, const std::wstring& prefix)
{
    if (const std::optional<bool> value = response.FindBool(key)) {
        member = *value;
        return;
    }
    QEL_LOG(INFO, "VERBOSE") << prefix << "Failed to parse " << key << " field";
}

// Assigns a copy, because the response belongs to a parsed document that ends with
// ParseAppDirectoryResponse. As in ReadBool, a failed read changes nothing.
void ReadDict(
    const Base::QelValue::Dict& response, const wchar_t* key, Base::QelValue::Dict& member, const std::wstring& prefix)
{
    if (const Base::QelValue::Dict* value = response.FindDict(key)) {
        member = *value;
        return;
    }
    QEL_LOG(INFO, "VERBOSE") << prefix << "Failed to parse " << key << " field";
}

}  // namespace

CertifiedAppInformation::CertifiedAppInformation(
    UrlProvider urlProvider, std::unique_ptr<Utils::Network::CachingURLFetcher> fetcher)
    : m_urlProvider(std::move(urlProvider)), m_fetcher(std::move(fetcher))
{
}

CertifiedAppInformation::~CertifiedAppInformation() = default;

// Asks the directory on each call and neither reads nor sets m_hasRun, so it is independent of
// IsCertified. A failed lookup returns an empty dictionary, not the permissions an earlier call
// may have left in m_info.
Base::QelValue::Dict CertifiedAppInformation::RequestPermissions(std::shared_ptr<const IAppConfig> appConfig)
{
    // The URL has to be read first, since the move below leaves appConfig null.
    m_manifestUrl = appConfig->GetAppConfigUrl();
    m_appConfig = std::move(appConfig);
    if (!RetrieveCertifiedAppInfo()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Cannot retrieve certified app info.";
        return {};
    }
    return m_info.permissions;
}

// Must come before IsCertified, which works on the URL stored here. It does not reset m_hasRun:
// after a finished check, IsCertified goes on returning the first result, so another manifest
// needs another object.
void CertifiedAppInformation::SetAppInfo(
    const AppConfigUrl& url, std::shared_ptr<const IAppConfig> appConfig, bool isOptedIn)
{
    m_manifestUrl = url;
    m_appConfig = std::move(appConfig);
    m_info.isOptedIntoCertifiedApp = isOptedIn;
}

// The first call does the network work and later calls return the stored result, even a negative
// one. An invalid certificate does not end the check early, so the summary still shows what the
// directory said.
bool CertifiedAppInformation::IsCertified()
{
    if (m_hasRun) {
        return m_info.isCertified;
    }
    m_hasRun = true;
    m_info.protocolUsed = m_manifestUrl.GetProtocolName();
    m_info.hasValidSSLCert = ManifestUrlSSLCertIsValid();
    if (!m_info.hasValidSSLCert) {
        QEL_LOG(WARNING, "VERBOSE") << LogPrefix()
                                    << "App manifest url has invalid SSL certificate. Cannot certify app installation.";
    }
    if (!RetrieveCertifiedAppInfo()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Cannot retrieve certified app info.";
    }
    // Both halves are needed: a certified record behind an invalid certificate gives false. The
    // opt-in flag is reported but plays no part here.
    m_info.isCertified = m_info.hasValidSSLCert && m_info.isCertifiedInAppDirectory;
    PrintCertifiedInfo();
    return m_info.isCertified;
}

CertifiedAppInformation::CertifiedInfo CertifiedAppInformation::GetCertifiedInfo() const
{
    return m_info;
}

void CertifiedAppInformation::SendCertifiedAnalytics(AnalyticsManagerInterface* manager) const
{
    ScopedAnalyticsEvent event(L"corvane-certified", manager);
    event.SetValue(L"manifestUrl", m_manifestUrl.GetUrl());
    event.SetValue(L"isCertified", m_info.isCertified);
    event.SetValue(L"isOptedIntoCertifiedApp", m_info.isOptedIntoCertifiedApp);
    event.SetValue(L"hasValidSSLCert", m_info.hasValidSSLCert);
    event.SetValue(L"existsInAppDir", m_info.isCertifiedInAppDirectory);
    event.SetValue(L"protocolUsed", m_info.protocolUsed);
    event.SetValue(L"daysSinceCertified", m_daysSinceCertified);
}

std::wstring CertifiedAppInformation::MakeRequestUrl(const GURL& endpoint, const std::wstring& manifestUrl)
{
    return UTF8ToWide(endpoint.spec()) + L"?manifest=" + EscapeQueryValue(manifestUrl);
}

// The name is the prefix and a decimal hash, so no character of the URL reaches the file system.
// Since the whole request URL is hashed, a different endpoint also means a different file.
std::wstring CertifiedAppInformation::CacheFileName(const std::wstring& requestUrl)
{
    return kCacheIdPrefix + std::to_wstring(CityHash64(Utf32LittleEndian(requestUrl)));
}

// True means that an answer arrived, from the directory or its stored copy, not that it could be
// parsed. On false m_info is unchanged. File manifests return before any request is made.
bool CertifiedAppInformation::RetrieveCertifiedAppInfo()
{
    if (m_manifestUrl.GetProtocolName() == kFileProtocol) {
        return false;
    }
    const std::wstring requestUrl = MakeRequestUrl(m_urlProvider(), m_manifestUrl.GetUrl());
    // Kept in the data folder only: a bare name would land in the working
    // folder, which may be writable by others.
    std::wstring cacheId = CacheFileName(requestUrl);
    ResourceFactory resources;
    std::shared_ptr<IFileSystem> fileSystem;
    // Without a data folder fileSystem stays null and cacheId stays a bare name; the strategy then
    // has no file system to store the answer with.
    if (Base::FilePath dataFolder; Paths::GetQelDataDirectoryPath(&dataFolder)) {
        cacheId = UTF8ToWide(dataFolder.Append(WideToUTF8(cacheId)).AsUTF8());
        fileSystem = resources.CreateFileSystem();
    }
    auto strategy = std::make_unique<CertifiedAppCacheStrategy>(
        m_manifestUrl.GetUrl(), kCacheMaxDays, std::move(fileSystem), resources.GetCache());
    auto answer = m_fetcher->FetchData(requestUrl, cacheId, std::move(strategy));
    if (answer.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Failed to retrieve certified info for AppConfig from url "
                                 << Utils::Network::UrlForLog(m_manifestUrl.GetUrl()) << ": " << answer.get_error();
        return false;
    }
    ParseAppDirectoryResponse(answer.get_value().data);
    return true;
}

// Sends a HEAD request to learn whether the server can be reached under a valid certificate; the
// manifest itself is not read. Another scheme than HTTPS fails before any request.
bool CertifiedAppInformation::ManifestUrlSSLCertIsValid() const
{
    const std::wstring url = m_manifestUrl.GetUrl();
    Utils::Network::UrlComponents components;
    if (!Utils::Network::ParseUrlComponents(url, components)) {
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Failed to parse app config.";
        return false;
    }
    if (components.schemeKind != Utils::Network::UrlSchemeKind::Https) {
        QEL_LOG(WARNING, "GENERAL") << LogPrefix() << "App manifest url scheme is not HTTPS.";
        return false;
    }
    const std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    // Redirects between the schemes are refused as well, because a chain that leaves HTTPS would
    // say nothing about the certificate at its end.
    request->DisallowInvalidCertificates();
    request->DisallowHttpToHttpsRedirects();
    request->DisallowHttpsToHttpRedirects();
    request->SetTimeout(kTimeoutSeconds);
    const auto response = request->MakeRequest(Utils::Network::MakeHeadRequestData(GURL(base::StringPiece16(url))));
    // Any answer counts, whatever its status: the client reports a status
    // other than 200 as an error, yet with the status it received.
    if (response.has_value() || request->GetHttpStatusCode().has_value()) {
        return true;
    }
    QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Manifest's url '" << Utils::Network::UrlForLog(url)
                              << "' is unreachable or server's certificate it is served from is invalid: "
                              << response.get_error();
    return false;
}

// An empty body and JSON that is not an object are ignored without a message, and malformed JSON
// is logged. In each case m_info keeps its values.
void CertifiedAppInformation::ParseAppDirectoryResponse(const std::wstring& response)
{
    if (response.empty()) {
        return;
    }
    const auto parsed = Base::ParseJson(response);
    if (parsed.has_error()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix()
                                 << "Unable to parse Corvane App Directory response: " << parsed.get_error();
        return;
    }
    if (!parsed.get_value().is_dict()) {
        return;
    }
    // Refers into parsed, which therefore has to live until the last read below.
    const Base::QelValue::Dict& dict = parsed.get_value().GetDict();
    const std::wstring prefix = LogPrefix();
    ReadBool(dict, L"isCertified", m_info.isCertifiedInAppDirectory, prefix);
    ReadBool(dict, L"enableDosCapture", m_info.enableDosCapture, prefix);
    ReadBool(dict, L"appAnalytics", m_info.appAnalytics, prefix);
    ReadDict(dict, L"desktopOwnerSettings", m_info.desktopOwnerSettings, prefix);
    ReadDict(dict, L"permissions", m_info.permissions, prefix);
}

// Runs after isCertified has been computed, so the listing shows the final verdict, with flags
// written as 1 or 0.
void CertifiedAppInformation::PrintCertifiedInfo() const
{
    const std::wstring prefix = LogPrefix();
    QEL_LOG(INFO, "VERBOSE") << prefix << "Certifying App Info: ";
    const std::pair<const wchar_t*, bool> flags[] = {
        {L"\tHasRun : ", m_hasRun},
        {L"\tIsCertified : ", m_info.isCertified},
        {L"\tIsSSLCertValid : ", m_info.hasValidSSLCert},
        {L"\tenableDosCapture : ", m_info.enableDosCapture},
        {L"\tIsOptedIntoCertifiedApp : ", m_info.isOptedIntoCertifiedApp},
        {L"\tIsCertifiedInAppDirectory : ", m_info.isCertifiedInAppDirectory},
        {L"\tappAnalytics : ", m_info.appAnalytics},
    };
    for (const auto& [label, flag] : flags) {
        QEL_LOG(INFO, "VERBOSE") << prefix << label << (flag ? 1 : 0);
    }
    QEL_LOG(INFO, "VERBOSE") << prefix << "\tdesktopOwnerSettings : " << m_info.desktopOwnerSettings;
    QEL_LOG(INFO, "VERBOSE") << prefix << "\tpermissions : " << m_info.permissions;
}

std::wstring CertifiedAppInformation::LogPrefix() const
{
    return GetAppLogPrefix(m_manifestUrl);
}

GURL GetAppDirectoryInfoUrl()
{
    return GURL(std::wstring(kMakerConfigServiceUrl) + L"/api/v1/info");
}

// Passes the function itself, not its result, so the endpoint is asked for anew at each retrieval.
std::unique_ptr<CertifiedAppInformation> CreateCertifiedAppInformation()
{
    return std::make_unique<CertifiedAppInformation>(
        GetAppDirectoryInfoUrl, std::make_unique<Utils::Network::CachingURLFetcherImpl>());
}

}  // namespace QEL
