#pragma once

// Sends analytics events to the ingest endpoint, one event per signed
// request, on a sender thread of its own.
//
// Guarantees:
// - Queuing, from any thread, builds the whole request at once (the batch
//   with the machine id, the send time, the session id, the program version
//   and the hashed user name; the form fields "d", the batch as compact JSON
//   in UTF-8, and "h", the HMAC-SHA256 of the bytes of "d" under the signing
//   key) and lists it as pending; it never waits for the network.
// - The sender thread performs the requests one at a time in queue order,
//   waits for each up to the request wait and then takes it off the pending
//   list, whatever the outcome; nothing is retried and no answer is read. A
//   request still running after its wait goes on in the background.
// - StopThread sends what is still queued before the thread ends. A request
//   queued after the thread ended stays listed as pending and unsent.
// - Destroying the manager ends a thread still running without sending what
//   is still queued (a request already taken still gets its wait).

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "Analytics/AnalyticsManagerInterface.h"
#include "Services/PendingHttpRequestsInterface.h"
#include "Services/RemoteServiceManager.h"

class HTTPRequestService;

class AnalyticsManager : public AnalyticsManagerInterface, public RemoteServiceManager {
public:
    static constexpr std::chrono::seconds kDefaultRequestWait{120};

    // signingKey: its bytes are the HMAC key (the program's is
    // GetAnalyticsSigningKey()). sessionId: UTF-8. pendingRequests must
    // outlive the manager. A request wait of 0 waits without limit.
    AnalyticsManager(std::wstring ingestUrl, std::string signingKey, std::string sessionId,
        PendingHttpRequestsInterface& pendingRequests, std::chrono::seconds requestWait = kDefaultRequestWait,
        std::chrono::milliseconds stopTimeout = kDefaultStopTimeout);
    ~AnalyticsManager() override;

    void QueueAnalyticsEvent(AnalyticsEvent event) override;

protected:
    void ThreadFunc() override;

private:
    std::deque<std::shared_ptr<HTTPRequestService>> m_requests;
    std::wstring m_ingestUrl;
    std::string m_signingKey;
    std::wstring m_sessionId;
    PendingHttpRequestsInterface& m_pendingRequests;
    std::chrono::seconds m_requestWait;
};
