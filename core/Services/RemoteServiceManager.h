#pragma once

// The shape of a background thread that talks to a remote service: it owns
// an HTTP client (made when the manager is made) and sleeps on a condition
// variable until the derived class queues items or the manager is told to
// stop. The derived class keeps its own item queue, sets m_hasNewItems under
// m_mutex when it queues one, clears it when its thread takes the items, and
// implements the thread's body. StopThread waits for the thread up to a
// limit (60 seconds in the program); the derived class's destructor must
// wait for it (WaitForThread) before its own members go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "Utils/Network/HttpRequest.h"

class RemoteServiceManager {
public:
    static constexpr std::chrono::seconds kDefaultStopTimeout{60};

    explicit RemoteServiceManager(
        const Utils::Network::HttpRequestFactory& createHttpRequest = Utils::Network::CreateHttpRequest,
        std::chrono::milliseconds stopTimeout = kDefaultStopTimeout);
    virtual ~RemoteServiceManager();

    RemoteServiceManager(const RemoteServiceManager&) = delete;
    RemoteServiceManager& operator=(const RemoteServiceManager&) = delete;

    // Only when no thread of this manager runs.
    void StartThread();
    void StopThread();

protected:
    virtual void ThreadFunc() = 0;
    void WaitForThread();

    std::unique_ptr<Utils::Network::HttpRequest> m_httpRequest;
    // Guards m_hasNewItems and the derived class's item queue; the condition waits on it.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_running{false};
    bool m_hasNewItems = false;

private:
    std::future<void> m_future;
    std::chrono::milliseconds m_stopTimeout;
};
