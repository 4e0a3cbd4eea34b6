/*
 * Logs the start of a request on construction and its outcome on destruction, so the object's
 * lifetime sets the elapsed time. In between, the request's owner adds redirects and response
 * headers, which the end line then reports.
 */
#include "Utils/Network/HttpRequestContext.h"

#include <algorithm>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Formatting.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/LoggedUrl.h"

namespace Utils::Network {

// Atomic, so that requests started on several threads at once still get different numbers.
std::atomic<std::uint64_t> HttpRequestContext::s_nextRequestNumber{0};

HttpRequestContext::HttpRequestContext(
    HttpRequest* request, HttpMethod method, GURL url, bool allowHttpToHttps, bool allowHttpsToHttp)
    : request_number_(s_nextRequestNumber.fetch_add(1)),
      request_(request),
      method_(method),
      url_(std::move(url)),
      allow_http_to_https_(allowHttpToHttps),
      allow_https_to_http_(allowHttpsToHttp),
      start_time_(Base::Time::Now())
{
    QEL_LOG(INFO, "HTTP_REQUEST") << Prefix() << HttpMethodToString(method_) << " " << UrlForLog(url_) << " ";
}

HttpRequestContext::~HttpRequestContext()
{
    // Asks the client for its summary now, so the client must still be alive and have its final
    // result before the context goes.
    std::string line =
        Prefix() + "[" + FormatTimeDelta(Base::Time::Now() - start_time_) + "] " + request_->GetResultSummary();
    if (!redirects_.empty()) {
        // Gives the number of redirects and the last target only: two redirects add "[2] -> " and
        // the second URL.
        line += " [" + std::to_string(redirects_.size()) + "] -> " + UrlForLog(redirects_.back());
    }
    if (response_headers_) {
        line += " " + ResponseSummary();
    }
    QEL_LOG(INFO, "HTTP_REQUEST") << line;
}

void HttpRequestContext::SetResponseHeaders(const HttpHeadersMap& headers)
{
    QEL_ASSERT(!response_headers_);
    response_headers_ = headers;
}

GURL HttpRequestContext::GetOriginalUrl() const
{
    return url_;
}

GURL HttpRequestContext::GetFinalUrl() const
{
    return redirects_.empty() ? url_ : redirects_.back();
}

void HttpRequestContext::AddRedirect(const GURL& url)
{
    redirects_.push_back(url);
}

bool HttpRequestContext::IsHttpToHttpsRedirectAllowed() const
{
    return allow_http_to_https_;
}

bool HttpRequestContext::IsHttpsToHttpRedirectAllowed() const
{
    return allow_https_to_http_;
}

void HttpRequestContext::SetMarker()
{
    marker_ = true;
}

bool HttpRequestContext::HasMarker() const
{
    return marker_;
}

std::string HttpRequestContext::Prefix() const
{
    return "[" + std::to_string(request_number_) + "] ";
}

// Needs stored response headers; the destructor checks for them before calling.
std::string HttpRequestContext::ResponseSummary() const
{
    const int length = response_headers_->GetAsInt(L"content-length").value_or(0);
    // A missing or unreadable length counts as 0. A negative one is raised to 0 before the cast,
    // since -1 would become the largest 64-bit number.
    std::string summary = FormatByteSize(static_cast<std::uint64_t>(std::max(length, 0)));
    const std::optional<std::wstring> type = response_headers_->Get(L"content-type");
    if (type && !type->empty()) {
        summary += " (" + Log::WideToLogText(*type) + ")";
    } else {
        summary += " (Content-Type empty)";
    }
    return summary;
}

}  // namespace Utils::Network
