#pragma once

// One HTTP client: the program's only way to make an HTTP request. A caller
// makes a client with CreateHttpRequest (or a factory of that type, so that
// tests can give their own), may switch redirect kinds off, then makes
// requests with it and, after a failure, asks the same client why. A client
// blocks the calling thread for each request and never retries.
//
// The request and response descriptions and the security-failure kinds are
// the HTTP model's types (namespace Utils::Network); they are only named here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Utils::Network {

struct HttpRequestData;
struct HttpResponseData;
// 32-bit, as the model defines it.
enum class SecurityFailure : std::int32_t;

class HttpRequest {
public:
    virtual ~HttpRequest() = default;

    // The response of a request that got status 200, otherwise an error text.
    virtual util::ValueOrError<HttpResponseData> MakeRequest(const HttpRequestData& data) = 0;
    // The body of a GET as text; false (body untouched) on any failure.
    virtual bool Get(const std::wstring& url, std::wstring& body) = 0;
    // Downloads into the file; true when the response's status is 200.
    virtual bool Get(const std::wstring& url, const Base::FilePath& path) = 0;
    virtual bool DownloadFile(const std::wstring& url, const Base::FilePath& path) = 0;
    virtual void SetTimeout(int timeout) = 0;
    // Every request made with this client afterwards fails as timed out once
    // the deadline has passed, however steadily its bytes arrive.
    virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) = 0;
    virtual void DisallowInvalidCertificates() = 0;
    virtual void DisallowHttpToHttpsRedirects() = 0;
    virtual void DisallowHttpsToHttpRedirects() = 0;
    virtual bool AreInvalidCertificatesAllowed() const = 0;
    virtual bool IsHttpToHttpsRedirectAllowed() const = 0;
    virtual bool IsHttpsToHttpRedirectAllowed() const = 0;
    // The outcome of the last request made with this client.
    virtual std::optional<int> GetHttpStatusCode() const = 0;
    virtual std::optional<std::string> GetOptionalRecord() const = 0;
    virtual std::optional<SecurityFailure> GetSecurityFailure() const = 0;
    virtual std::wstring GetErrorDescription() const = 0;
    virtual std::pair<bool, int> GetFlagAndCode() const = 0;
    virtual std::string GetResultSummary() const = 0;
    virtual util::VoidOrError ApplySecuritySettings() = 0;
};

using HttpRequestFactory = std::function<std::unique_ptr<HttpRequest>()>;

// A new client of the platform, with both redirect kinds allowed and no result.
std::unique_ptr<HttpRequest> CreateHttpRequest();

}  // namespace Utils::Network
