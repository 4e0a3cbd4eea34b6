/*
 * Builds and signs each request on the caller's thread, then hands it to a sender thread through
 * m_requests. That queue, m_hasNewItems and m_running are guarded by m_mutex, and m_condition
 * wakes the sender when one of the flags changes. Network waits happen outside the lock, so
 * queuing stays quick while a request is stalled.
 */
#include "Services/AnalyticsManager.h"

#include <utility>

#include "Services/HTTPRequestService.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/LoggedUrl.h"

namespace {

std::wstring QelVersionText()
{
    // A version that can't be read becomes an empty text, so the event is still sent.
    util::ValueOrError<Base::FixedVersion> version = Utils::Environment::GetQELVersion();
    return version.has_value() ? version.get_value().ToWString() : std::wstring();
}

}  // namespace

AnalyticsManager::AnalyticsManager(std::wstring ingestUrl, std::string signingKey, std::string sessionId,
    PendingHttpRequestsInterface& pendingRequests, std::chrono::seconds requestWait,
    std::chrono::milliseconds stopTimeout)
    : RemoteServiceManager(Utils::Network::CreateHttpRequest, stopTimeout),
      m_ingestUrl(std::move(ingestUrl)),
      m_signingKey(std::move(signingKey)),
      m_sessionId(base::UTF8ToWide(sessionId)),
      m_pendingRequests(pendingRequests),
      m_requestWait(requestWait)
{
}

AnalyticsManager::~AnalyticsManager()
{
    // The thread reads this object's members, so it may not outlive it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        // The dropped requests are not unregistered, so they remain on the pending list.
        m_requests.clear();
    }
    m_condition.notify_one();
    WaitForThread();
}

void AnalyticsManager::QueueAnalyticsEvent(AnalyticsEvent event)
{
    // Built while queuing, so qelSendTime is the moment the event was queued, even if the sender
    // gets to it much later.
    const Base::QelValue::Dict batch = Base::QelValue::Dict()
                                           .Set(L"desktopId", Utils::Environment::GetMachineGuid())
                                           .Set(L"events", Base::QelValue::List().Append(std::move(event).ToJsonDict()))
                                           .Set(L"qelSendTime", Utils::Common::TimeUtils::GetCurrentUtcTimestamp())
                                           .Set(L"qelSessionId", m_sessionId)
                                           .Set(L"qelVersion", QelVersionText())
                                           .Set(L"u", Utils::Environment::GetHashedUserName());
    QEL_LOG(DEBUG, "INFO") << "Queuing batch of " << 1 << " event(s):";
    QEL_LOG(DEBUG, "INFO") << batch;

    auto request =
        std::make_shared<HTTPRequestService>(m_ingestUrl, nullptr, nullptr, Utils::Network::HttpMethod::POST, 1);
    // An event may carry a whole manifest: the text moves into the request.
    std::string data = Base::WriteJsonUtf8(batch);
    Utils::Network::RequestBodyParams body;
    // The signature has to be computed before the next line moves data away; in the other order it
    // would cover a moved-from string.
    body.emplace("h", HmacSha256Hex(data, m_signingKey));
    body.emplace("d", std::move(data));
    request->SetRequestBodyParams(std::move(body));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasNewItems = true;
        m_requests.push_back(request);
        // Registered before the lock is released. Otherwise the sender could take, finish and
        // unregister the request first, and the late registration would leave it listed for good.
        // The list must not call back into this manager from here, because m_mutex is held.
        m_pendingRequests.RegisterHttpRequest(request);
    }
    m_condition.notify_one();
}

void AnalyticsManager::ThreadFunc()
{
    bool running = true;
    while (running) {
        std::deque<std::shared_ptr<HTTPRequestService>> requests;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_running || m_hasNewItems; });
            running = m_running;
            requests.swap(m_requests);
            m_hasNewItems = false;
        }
        for (const std::shared_ptr<HTTPRequestService>& request : requests) {
            QEL_LOG(INFO, "VERBOSE") << "Sending analytics event to " << Utils::Network::UrlForLog(request->GetURL());
            request->Start();
            // The waits of one batch add up: three requests that stall for the default 120 s hold
            // the sender for about 360 s.
            request->Wait(static_cast<unsigned>(m_requestWait.count()));
            m_pendingRequests.UnregisterHttpRequest(request);
        }
    }
}
