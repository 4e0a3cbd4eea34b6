#pragma once

// The shape of a long-running background thread: it sleeps on a condition
// variable until it is given work or told to stop. StartThread starts it;
// StopThread wakes it, lets it finish the work it has taken and waits for it
// up to a limit (60 seconds in the program), after which the thread is left
// to finish on its own and the owner's destruction waits for it.
//
// A derived class's destructor must wait for the thread (WaitForThread)
// before its own members go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "Utils/Log/QelLog.h"

template <typename TaskType>
class IContinuousService {
public:
    static constexpr std::chrono::seconds kDefaultStopTimeout{60};

    explicit IContinuousService(std::chrono::milliseconds stopTimeout = kDefaultStopTimeout)
        : m_stopTimeout(stopTimeout)
    {
    }
    virtual ~IContinuousService() { WaitForThread(); }

    IContinuousService(const IContinuousService&) = delete;
    IContinuousService& operator=(const IContinuousService&) = delete;

    // Only when no thread of this service runs.
    void StartThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = true;
            m_hasNewTasks = false;
        }
        QEL_LOG(DEBUG, "INFO") << "Starting Message Consumer Thread";
        m_future = std::async(std::launch::async, [this] { ThreadFunc(); });
    }

    void StopThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
        }
        QEL_LOG(DEBUG, "INFO") << "Stopping Message Consumer Thread";
        m_condition.notify_one();
        if (m_future.valid() && m_future.wait_for(m_stopTimeout) == std::future_status::timeout) {
            QEL_LOG(WARNING, "VERBOSE") << "Timed out waiting for remote service thread to complete";
        }
    }

protected:
    virtual void ThreadFunc() = 0;

    void WaitForThread()
    {
        if (m_future.valid()) {
            m_future.wait();
        }
    }

    std::deque<TaskType> m_tasks;
    // Guards m_tasks and m_hasNewTasks; the condition waits on it.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    // Written under the mutex, so a stop is never missed between test and wait.
    std::atomic<bool> m_running{false};
    bool m_hasNewTasks = false;

private:
    std::future<void> m_future;
    std::chrono::milliseconds m_stopTimeout;
};
