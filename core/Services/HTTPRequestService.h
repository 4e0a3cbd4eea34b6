#pragma once

// One HTTP GET or POST sent in the background through the program's HTTP
// client, its outcome handed to a completion callback.
//
// Guarantees:
// - Every run makes a fresh client and releases it when the run ends.
// - The completion callback is called once per run, on the thread that ran
//   the request (the service's own thread when started asynchronously), with
//   the service, whose outcome fields are then filled; it is called for a
//   failed request too. A callback that touches logic-thread state posts to
//   the logic thread.
// - A service with a file path (a progress indicator) refuses to send
//   anything and calls no callback.
// - URLs are logged without user name and password.
// - After DisallowHttpsToHttpRedirects no run follows a redirect from https
//   to http: the run fails instead.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Service/IService.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/HttpRequestData.h"

class HTTPRequestService : public QEL::Service::IService {
public:
    // Stored and not called on this platform.
    using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;
    using CompletionCallback = std::function<void(std::shared_ptr<HTTPRequestService>)>;
    using Headers = std::unordered_map<std::string, std::string>;

    HTTPRequestService(std::wstring url, ProgressCallback progress, CompletionCallback completion,
        Utils::Network::HttpMethod method, int async);
    ~HTTPRequestService() override;

    void Start();
    // Kept only when neither the path nor its last component is empty.
    void SetFilePath(const Base::FilePath& path);
    // Also makes the request a POST.
    void SetRequestBodyParams(Utils::Network::RequestBodyParams params);
    void SetRequestBodyFileParams(const Utils::Network::RequestBodyFileParams& files);
    void SetHeaders(const Headers& headers);
    void DisallowHttpsToHttpRedirects();

    // The outcome of the last run.
    const std::wstring& GetURL() const { return m_strURL; }
    bool IsSuccess() const { return m_success; }
    const std::wstring& GetResponse() const { return m_response; }
    const std::wstring& GetErrorDescription() const { return m_errorDescription; }
    int GetElapsedMs() const { return m_elapsedMs; }

protected:
    bool DoWork() override;

private:
    bool Post(Utils::Network::HttpRequest& client);

    std::wstring m_strURL;
    Base::FilePath m_filePath;
    bool m_success = false;
    std::wstring m_response;
    std::wstring m_errorDescription;
    Utils::Network::HttpMethod m_method;
    Utils::Network::RequestBodyParams m_bodyParams;
    Utils::Network::RequestBodyFileParams m_fileParams;
    Headers m_headers;
    bool m_httpsToHttpRedirectsAllowed = true;
    int m_elapsedMs = 0;
    ProgressCallback m_progress;
    CompletionCallback m_completion;
};
