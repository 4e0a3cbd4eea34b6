#pragma once

// The program's HTTP client (CreateHttpRequest makes one) over the platform's
// HTTP transport.
//
// Guarantees:
// - Every request carries the standard headers "x-qel-version" (left out,
//   with an ERROR record, when the program's version cannot be read),
//   "x-machine-id" and "user-agent" ("CorvaneQEL"); a caller's header of the
//   same name, in any case, replaces one of them.
// - Only a final status of 200 is success. A refused redirect leaves the
//   security failure Redirect, a refused secure connection or certificate
//   leaves SSL; server certificates are always verified, whatever
//   DisallowInvalidCertificates was or was not called.
// - Redirect permissions apply to downloads as to every other request. A
//   download replaces the destination only with the whole body of a 200
//   response and answers false, with an error description, whenever the
//   file could not be put in place; no partial file is left.
// - Response bodies and header fields are decoded as UTF-8, undecodable
//   bytes becoming U+FFFD; nothing throws on bytes from the network.
// - The status, error and security-failure results are cleared when a
//   request starts and describe the last request only; a request refused
//   before sending (invalid URL, progress callback) leaves its reason as the
//   error description.
// SetTimeout is accepted and not applied: the transport's own limits hold
// (a request whose answer is kept in memory ends a minute after it starts,
// or after its body was sent, which must keep above the transport's
// low-speed bound; a download ends once slower than that bound for a minute
// or than the transport's floor on average after its grace period, and
// once it declares or sends more than the transport's bound in bytes), and
// SetDeadline ends any request by that time.

#include <chrono>
#include <optional>
#include <string>

#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"
#include "platform/Http/HttpTransport.h"

namespace Utils::Network {

class HttpRequestLinux : public HttpRequest {
public:
    util::ValueOrError<HttpResponseData> MakeRequest(const HttpRequestData& data) override;
    bool Get(const std::wstring& url, std::wstring& body) override;
    bool Get(const std::wstring& url, const Base::FilePath& path) override;
    bool DownloadFile(const std::wstring& url, const Base::FilePath& path) override;
    void SetTimeout(int timeout) override;
    void SetDeadline(std::chrono::steady_clock::time_point deadline) override;
    void DisallowInvalidCertificates() override;
    void DisallowHttpToHttpsRedirects() override;
    void DisallowHttpsToHttpRedirects() override;
    bool AreInvalidCertificatesAllowed() const override;
    bool IsHttpToHttpsRedirectAllowed() const override;
    bool IsHttpsToHttpRedirectAllowed() const override;
    std::optional<int> GetHttpStatusCode() const override;
    std::optional<std::string> GetOptionalRecord() const override;
    std::optional<SecurityFailure> GetSecurityFailure() const override;
    std::wstring GetErrorDescription() const override;
    std::pair<bool, int> GetFlagAndCode() const override;
    std::string GetResultSummary() const override;
    util::VoidOrError ApplySecuritySettings() override;

    // The transport options and the standard headers of the client's
    // requests, for a caller that drives the transport itself: a download
    // whose progress it shows, which the client's requests refuse. The
    // standard headers come first, so that a caller's header of the same
    // name replaces one of them.
    static Platform::HttpTransport::Options TransportOptions(bool allowHttpToHttps, bool allowHttpsToHttp);
    static Platform::HttpTransport::Headers StandardHeaders();

    // Tests only: the connect and idle time-outs of every client made
    // afterwards in this process. Empty values go back to the transport's.
    static void SetTimeoutsForTesting(
        std::optional<std::chrono::milliseconds> connect, std::optional<std::chrono::milliseconds> idle);

private:
    void ClearResults();
    // The error of a request refused before sending, kept as the client's error description.
    util::ErrorValue<std::string> Refuse(const std::string& description);
    void TakeError(int code, const std::string& description, bool redirectRefused);
    // The transport options of this client's next request.
    Platform::HttpTransport::Options RequestOptions() const;

    std::optional<int> m_errorCode;
    std::optional<std::string> m_errorDescription;
    std::optional<int> m_statusCode;
    bool m_allowHttpToHttps = true;
    bool m_allowHttpsToHttp = true;
    std::optional<SecurityFailure> m_securityFailure;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

}  // namespace Utils::Network
