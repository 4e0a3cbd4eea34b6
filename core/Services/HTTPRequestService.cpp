/*
 * Sends one GET or POST per run and reports the outcome through member fields and a callback. The
 * setters only store what the next run uses, so they must be called before Start. DoWork makes the
 * client, picks the GET or POST path, fills the fields and calls the completion callback last.
 * Failure of the request is told by IsSuccess, not by DoWork's result.
 */
#include "Services/HTTPRequestService.h"

#include <chrono>
#include <utility>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/LoggedUrl.h"

namespace {

// A steady clock keeps the elapsed time right when the system time is changed during a request.
std::int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HTTPRequestService::HTTPRequestService(std::wstring url, ProgressCallback progress, CompletionCallback completion,
    Utils::Network::HttpMethod method, int async)
    : IService(async),
      m_strURL(std::move(url)),
      m_method(method),
      m_progress(std::move(progress)),
      m_completion(std::move(completion))
{
    QEL_ASSERT(!m_strURL.empty());
}

HTTPRequestService::~HTTPRequestService() = default;

void HTTPRequestService::Start()
{
    IService::Start();
}

void HTTPRequestService::SetFilePath(const Base::FilePath& path)
{
    // A rejected path leaves one set earlier in force.
    if (path.empty() || path.BaseName().empty()) {
        QEL_LOG(ERROR, "NETWORK") << "Invalid path";
        return;
    }
    m_filePath = path;
}

void HTTPRequestService::SetRequestBodyParams(Utils::Network::RequestBodyParams params)
{
    m_bodyParams = std::move(params);
    m_method = Utils::Network::HttpMethod::POST;
}

void HTTPRequestService::SetRequestBodyFileParams(const Utils::Network::RequestBodyFileParams& files)
{
    // Leaves the method as it is, unlike SetRequestBodyParams; only a POST sends the files.
    m_fileParams = files;
}

void HTTPRequestService::SetHeaders(const Headers& headers)
{
    m_headers = headers;
}

void HTTPRequestService::DisallowHttpsToHttpRedirects()
{
    m_httpsToHttpRedirectsAllowed = false;
}

bool HTTPRequestService::DoWork()
{
    const bool isPost = m_method == Utils::Network::HttpMethod::POST;
    QEL_LOG(DEBUG, "NETWORK") << "HTTP task: \"" << Utils::Network::UrlForLog(m_strURL)
                              << "\", type: " << (isPost ? "POST" : "GET");
    const std::int64_t start = SteadyMilliseconds();
    std::unique_ptr<Utils::Network::HttpRequest> client = Utils::Network::CreateHttpRequest();
    if (!m_httpsToHttpRedirectsAllowed) {
        client->DisallowHttpsToHttpRedirects();
    }
    // This return comes before any outcome field is written, so the values of an earlier run
    // remain.
    if (!m_filePath.empty()) {
        QEL_LOG(ERROR, "NETWORK") << "HTTP requests with progress indicator are not yet supported on macOS";
        return false;
    }
    m_success = isPost ? Post(*client) : client->Get(m_strURL, m_response);
    // Must be read before the client goes at the end of this run; it is fetched after a success
    // too.
    m_errorDescription = client->GetErrorDescription();
    if (!m_success) {
        QEL_LOG(ERROR, "NETWORK") << "HTTP task failed: \"" << Utils::Network::UrlForLog(m_strURL) << "\"";
    }
    // Set before the callback, which may read it; the callback's own time is not counted.
    m_elapsedMs = static_cast<int>(SteadyMilliseconds() - start);
    QEL_LOG(DEBUG, "NETWORK") << "HTTP task complete in: " << SteadyMilliseconds() - start << " milliseconds";
    if (m_completion) {
        // shared_from_this needs the service to be owned by a shared_ptr, so make it with
        // std::make_shared. The pointer passed lets the callback keep the service alive beyond the
        // run.
        m_completion(std::static_pointer_cast<HTTPRequestService>(shared_from_this()));
    }
    // True means that the run was carried out, even when the request failed.
    return true;
}

bool HTTPRequestService::Post(Utils::Network::HttpRequest& client)
{
    Utils::Network::HttpRequestData data =
        Utils::Network::MakePostRequestData(GURL(base::StringPiece16(m_strURL)), m_bodyParams, m_fileParams);
    for (const auto& [name, value] : m_headers) {
        data.AddHeader(base::UTF8ToWide(name), base::UTF8ToWide(value));
    }
    util::ValueOrError<Utils::Network::HttpResponseData> response = client.MakeRequest(data);
    if (response.has_error()) {
        QEL_LOG(DEBUG, "NETWORK") << "POST request failed with error: " << response.get_error();
        return false;
    }
    // Reached only on success, so a failed POST leaves the previous response text in place.
    m_response = std::move(response.get_value().body);
    return true;
}
