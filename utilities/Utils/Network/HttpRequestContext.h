#pragma once

// Two log lines for every HTTP request: a start line written when the
// context is made and an end line written when it is destroyed, tied by a
// request number that is unique in the process (the first request is 0).
// The end line carries the elapsed time, the client's result summary and,
// when response headers were stored, the response's size and content type.
// URLs are logged without user name and password.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "Utils/Base/Time.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Network/HttpHeadersMap.h"
#include "Utils/Network/HttpTypes.h"

namespace Utils::Network {

class HttpRequest;

class HttpRequestContext {
public:
    // request is not owned and must outlive the context.
    HttpRequestContext(HttpRequest* request, HttpMethod method, GURL url, bool allowHttpToHttps, bool allowHttpsToHttp);
    ~HttpRequestContext();

    HttpRequestContext(const HttpRequestContext&) = delete;
    HttpRequestContext& operator=(const HttpRequestContext&) = delete;

    // Meant to be called once; a second call reports an assertion and the
    // later headers are kept.
    void SetResponseHeaders(const HttpHeadersMap& headers);

    GURL GetOriginalUrl() const;
    // The last redirect, or the original URL when there was none.
    GURL GetFinalUrl() const;
    void AddRedirect(const GURL& url);
    bool IsHttpToHttpsRedirectAllowed() const;
    bool IsHttpsToHttpRedirectAllowed() const;
    void SetMarker();
    bool HasMarker() const;

private:
    std::string Prefix() const;
    std::string ResponseSummary() const;

    static std::atomic<std::uint64_t> s_nextRequestNumber;

    const std::uint64_t request_number_;
    HttpRequest* const request_;
    const HttpMethod method_;
    const GURL url_;
    const bool allow_http_to_https_;
    const bool allow_https_to_http_;
    const Base::Time start_time_;
    std::vector<GURL> redirects_;
    std::optional<HttpHeadersMap> response_headers_;
    bool marker_ = false;
};

}  // namespace Utils::Network
