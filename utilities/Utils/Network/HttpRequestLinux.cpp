/*
 * Sends requests through the platform transport and keeps the outcome of the last one in the
 * client. A request clears the old results, opens an HttpRequestContext, performs the transfer and
 * stores either a status or an error; the description and summary texts are then built from those
 * members. Requests answered in memory go through MakeRequest, while downloads drive the transport
 * themselves with the same options and standard headers. The result members have no lock, so a
 * client serves one request at a time; only the process-wide test time-outs are guarded.
 */
#include "Utils/Network/HttpRequestLinux.h"

#include <mutex>

#include "Utils/Base/Environment.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/HttpRequestContext.h"
#include "Utils/Network/LoggedUrl.h"
#include "platform/Http/HttpTransport.h"

namespace Utils::Network {

namespace {

using Platform::HttpTransport;

constexpr char kUserAgent[] = "CorvaneQEL";
// The URL-loading codes of refused secure connections and certificates.
constexpr int kFirstSslErrorCode = -1206;
constexpr int kLastSslErrorCode = -1200;

// Guards the two time-outs below.
std::mutex g_testTimeoutsMutex;
// Empty means that the transport's own limit stays in force.
std::optional<std::chrono::milliseconds> g_connectTimeoutForTesting;
std::optional<std::chrono::milliseconds> g_idleTimeoutForTesting;

std::optional<HttpTransport::Method> TransportMethod(HttpMethod method)
{
    switch (method) {
    case HttpMethod::GET:
        return HttpTransport::Method::Get;
    case HttpMethod::POST:
        return HttpTransport::Method::Post;
    case HttpMethod::HEAD:
        return HttpTransport::Method::Head;
    }
    // Reached by a value that no case names; MakeRequest turns it into a refusal instead of
    // sending something.
    return std::nullopt;
}

HttpResponseData ToResponseData(const HttpTransport::Response& response)
{
    HttpResponseData data;
    data.statusCode = response.status;
    for (const auto& [name, value] : response.headers) {
        // Add joins the values of a repeated name, so "a" followed by "b" is kept as "a, b".
        data.headers.Add(base::UTF8ToWide(name), base::UTF8ToWide(value));
    }
    data.body = base::UTF8ToWide(response.body);
    return data;
}

}  // namespace

std::unique_ptr<HttpRequest> CreateHttpRequest()
{
    return std::make_unique<HttpRequestLinux>();
}

// Starts from the transport's defaults and changes only what is decided here. No deadline is set:
// that belongs to a client, and RequestOptions adds it.
HttpTransport::Options HttpRequestLinux::TransportOptions(bool allowHttpToHttps, bool allowHttpsToHttp)
{
    HttpTransport::Options options;
    options.redirectDecision = HttpTransport::SchemeChangePolicy(allowHttpToHttps, allowHttpsToHttp);
    // Held over both reads, so that a pair set together is also seen together.
    std::lock_guard<std::mutex> lock(g_testTimeoutsMutex);
    options.connectTimeout = g_connectTimeoutForTesting.value_or(options.connectTimeout);
    options.idleTimeout = g_idleTimeoutForTesting.value_or(options.idleTimeout);
    return options;
}

HttpTransport::Headers HttpRequestLinux::StandardHeaders()
{
    HttpTransport::Headers headers;
    const util::ValueOrError<Base::FixedVersion> version = Utils::Environment::GetQELVersion();
    if (version.has_value()) {
        headers.emplace_back("x-qel-version", version.get_value().ToString());
    } else {
        QEL_LOG(ERROR, "HTTP_REQUEST") << "Failed to obtain QEL's version. It won't be sent in the request";
    }
    headers.emplace_back("x-machine-id", base::WideToUTF8(Utils::Environment::GetMachineGuid()));
    headers.emplace_back("user-agent", kUserAgent);
    return headers;
}

util::ValueOrError<HttpResponseData> HttpRequestLinux::MakeRequest(const HttpRequestData& data)
{
    // Must come first: a return further down may set only some of the members, and the rest would
    // still describe the previous request.
    ClearResults();
    // Opened before the checks so that a refused request is logged too. Its end line is written
    // when the scope closes, so the results must be in the members by then.
    HttpRequestContext context(this, data.method, data.url, m_allowHttpToHttps, m_allowHttpsToHttp);
    if (!data.url.is_valid()) {
        return Refuse("URL is invalid: " + UrlForLog(data.url));
    }
    if (data.progressCallback) {
        return Refuse("Progress indication is not yet implemented on macOS");
    }
    const std::optional<HttpTransport::Method> method = TransportMethod(data.method);
    if (!method) {
        return Refuse("Invalid request type " + HttpMethodToString(data.method));
    }
    // A missing body and an empty one are handed over alike, as an empty string.
    HttpTransport::Request request{*method, data.url.spec(), StandardHeaders(), data.body.value_or(std::string())};
    // Appended after the standard headers, since the later of two equal names wins: a caller's
    // "User-Agent: mine" replaces "CorvaneQEL".
    for (const auto& [name, value] : data.headers) {
        request.headers.emplace_back(base::WideToUTF8(name), base::WideToUTF8(value));
    }
    // The options are built anew for each request, so a permission or deadline changed between two
    // requests holds for the next.
    HttpTransport transport(RequestOptions());
    const HttpTransport::Outcome outcome = transport.Perform(request);
    if (outcome.has_error()) {
        const HttpTransport::Error error = outcome.get_error();
        // Has to run before the next line, which reads the description back from the members.
        TakeError(error.code, error.description, error.kind == HttpTransport::ErrorKind::RedirectRefused);
        return util::MakeError(base::WideToUTF8(GetErrorDescription()));
    }
    const HttpTransport::Response& response = outcome.get_value();
    // Stored before the check, so that a refused status stays readable: 204 gives the error
    // "Unhandled HTTP status code: 204".
    m_statusCode = response.status;
    if (response.status != 200) {
        return util::MakeError(base::WideToUTF8(GetErrorDescription()));
    }
    HttpResponseData responseData = ToResponseData(response);
    context.SetResponseHeaders(responseData.headers);
    return responseData;
}

bool HttpRequestLinux::Get(const std::wstring& url, std::wstring& body)
{
    util::ValueOrError<HttpResponseData> response = MakeRequest(MakeGetRequestData(GURL(base::StringPiece16(url))));
    if (response.has_error()) {
        return false;
    }
    // Assigned only on success; after a failure the caller's text is as it was.
    body = std::move(response.get_value().body);
    return true;
}

bool HttpRequestLinux::Get(const std::wstring& url, const Base::FilePath& path)
{
    ClearResults();
    const GURL gurl{base::StringPiece16(url)};
    HttpRequestContext context(this, HttpMethod::GET, gurl, m_allowHttpToHttps, m_allowHttpsToHttp);
    const std::string destination = path.AsUTF8();
    HttpTransport transport(RequestOptions());
    const HttpTransport::Outcome outcome = transport.Download(
        HttpTransport::Request{HttpTransport::Method::Get, gurl.possibly_invalid_spec(), StandardHeaders(), {}},
        destination);
    if (outcome.has_error()) {
        const HttpTransport::Error error = outcome.get_error();
        TakeError(error.code, error.description, error.kind == HttpTransport::ErrorKind::RedirectRefused);
        QEL_LOG(ERROR, "NETWORK") << "Error code: " << error.code << ".";
    } else {
        // A status such as 404 is no transport error. It arrives here, is kept, and fails the
        // check for 200 below.
        m_statusCode = outcome->status;
        QEL_LOG(INFO, "NETWORK") << "Status Code : \"" << *m_statusCode << "\"";
        if (m_statusCode == 200) {
            // Download has already returned, so this record follows the transfer rather than
            // announcing it.
            QEL_LOG(INFO, "NETWORK") << "Copying file to : \"" << destination << "\"";
        }
    }
    // After a transport error the status is still empty from ClearResults, and an empty optional
    // never equals 200, so this one test covers both kinds of failure.
    if (m_statusCode == 200) {
        QEL_LOG(INFO, "NETWORK") << "Request complete.";
        return true;
    }
    QEL_LOG(ERROR, "NETWORK") << "Request failed.";
    return false;
}

bool HttpRequestLinux::DownloadFile(const std::wstring& url, const Base::FilePath& path)
{
    return Get(url, path);
}

void HttpRequestLinux::SetTimeout(int) { }

// A setting, not a result: it outlives ClearResults and ends every later request too, until
// another deadline is set.
void HttpRequestLinux::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    m_deadline = deadline;
}

void HttpRequestLinux::DisallowInvalidCertificates() { }

void HttpRequestLinux::DisallowHttpToHttpsRedirects()
{
    m_allowHttpToHttps = false;
}

void HttpRequestLinux::DisallowHttpsToHttpRedirects()
{
    m_allowHttpsToHttp = false;
}

bool HttpRequestLinux::AreInvalidCertificatesAllowed() const
{
    return false;
}

bool HttpRequestLinux::IsHttpToHttpsRedirectAllowed() const
{
    return m_allowHttpToHttps;
}

bool HttpRequestLinux::IsHttpsToHttpRedirectAllowed() const
{
    return m_allowHttpsToHttp;
}

// Empty before the first request, and after one that was refused or ended in a transport error.
std::optional<int> HttpRequestLinux::GetHttpStatusCode() const
{
    return m_statusCode;
}

std::optional<std::string> HttpRequestLinux::GetOptionalRecord() const
{
    return std::nullopt;
}

std::optional<SecurityFailure> HttpRequestLinux::GetSecurityFailure() const
{
    return m_securityFailure;
}

// The first match wins: an error text with its code, as in "text (-1202)", then a code alone, then
// a status other than 200. A refusal has no code, so its text stands without brackets.
std::wstring HttpRequestLinux::GetErrorDescription() const
{
    if (m_errorDescription) {
        std::wstring description = base::UTF8ToWide(*m_errorDescription);
        if (m_errorCode) {
            description += L" (" + std::to_wstring(*m_errorCode) + L")";
        }
        return description;
    }
    if (m_errorCode) {
        return L"Request error code: " + std::to_wstring(*m_errorCode);
    }
    if (m_statusCode && *m_statusCode != 200) {
        return L"Unhandled HTTP status code: " + std::to_wstring(*m_statusCode);
    }
    return L"No error";
}

std::pair<bool, int> HttpRequestLinux::GetFlagAndCode() const
{
    return {false, 0};
}

// Only a refusal or transport error gives the ERR form, with code 0 for a refusal. A status of 404
// gives "HTTP 404 ", and a client that has sent nothing "HTTP --- ".
std::string HttpRequestLinux::GetResultSummary() const
{
    if (m_errorDescription || m_errorCode) {
        return "ERR: " + m_errorDescription.value_or("Unknown error") +
            " CODE: " + std::to_string(m_errorCode.value_or(0));
    }
    return "HTTP " + (m_statusCode ? std::to_string(*m_statusCode) : std::string("---")) + " ";
}

util::VoidOrError HttpRequestLinux::ApplySecuritySettings()
{
    return util::Success();
}

// Both values are replaced together, so to change one and keep the other a caller must pass both
// again.
void HttpRequestLinux::SetTimeoutsForTesting(
    std::optional<std::chrono::milliseconds> connect, std::optional<std::chrono::milliseconds> idle)
{
    std::lock_guard<std::mutex> lock(g_testTimeoutsMutex);
    g_connectTimeoutForTesting = connect;
    g_idleTimeoutForTesting = idle;
}

// Clears results only; the redirect permissions and the deadline are settings and stay.
void HttpRequestLinux::ClearResults()
{
    m_errorCode.reset();
    m_errorDescription.reset();
    m_statusCode.reset();
    m_securityFailure.reset();
}

HttpTransport::Options HttpRequestLinux::RequestOptions() const
{
    HttpTransport::Options options = TransportOptions(m_allowHttpToHttps, m_allowHttpsToHttp);
    options.deadline = m_deadline;
    return options;
}

util::ErrorValue<std::string> HttpRequestLinux::Refuse(const std::string& description)
{
    m_errorDescription = description;
    return util::MakeError(description);
}

void HttpRequestLinux::TakeError(int code, const std::string& description, bool redirectRefused)
{
    m_errorCode = code;
    m_errorDescription = description;
    // Both ends belong to the range: -1202 counts as SSL, while -1001 lies above it. The range is
    // tested before the redirect flag, and other errors leave the failure empty as ClearResults
    // made it.
    if (code >= kFirstSslErrorCode && code <= kLastSslErrorCode) {
        m_securityFailure = SecurityFailure::SSL;
    } else if (redirectRefused) {
        m_securityFailure = SecurityFailure::Redirect;
    }
}

}  // namespace Utils::Network
