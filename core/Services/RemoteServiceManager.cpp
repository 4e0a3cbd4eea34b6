/*
 * Starts and stops one background thread through a std::async future, with m_running as the stop
 * signal for the derived class's ThreadFunc.
 */
#include "Services/RemoteServiceManager.h"

#include "Utils/Log/QelLog.h"

RemoteServiceManager::RemoteServiceManager(
    const Utils::Network::HttpRequestFactory& createHttpRequest, std::chrono::milliseconds stopTimeout)
    : m_httpRequest(createHttpRequest()), m_stopTimeout(stopTimeout)
{
}

RemoteServiceManager::~RemoteServiceManager()
{
    WaitForThread();
}

void RemoteServiceManager::StartThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_hasNewItems = false;
    }
    m_future = std::async(std::launch::async, [this] { ThreadFunc(); });
}

void RemoteServiceManager::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changed under the mutex so that a thread between testing its wait condition and falling
        // asleep cannot miss the notification.
        m_running = false;
    }
    m_condition.notify_one();
    if (m_future.valid() && m_future.wait_for(m_stopTimeout) == std::future_status::timeout) {
        QEL_LOG(WARNING, "VERBOSE") << "Timed out waiting for remote service thread to complete";
    }
}

void RemoteServiceManager::WaitForThread()
{
    // The future is valid only after a StartThread; waiting on an empty one is undefined.
    if (m_future.valid()) {
        m_future.wait();
    }
}
