#pragma once

// The list of HTTP requests the program's shutdown waits for. Requests are
// listed while they may still be running; taking out a request that is not
// listed changes nothing. Any thread may call.

#include <memory>

class HTTPRequestService;

class PendingHttpRequestsInterface {
public:
    virtual ~PendingHttpRequestsInterface() = default;

    virtual void RegisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) = 0;
    virtual void UnregisterHttpRequest(const std::shared_ptr<HTTPRequestService>& request) = 0;
};
