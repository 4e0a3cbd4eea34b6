#include "Service/IService.h"

#include <chrono>
#include <thread>

namespace QEL::Service {

IService::IService(int async) : m_async(async) { }

IService::~IService() = default;

void IService::Start()
{
    if (!Init()) {
        return;
    }
    if (m_async == 0) {
        const bool result = DoWork();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
        m_ended = false;
        m_taken = false;
        m_result = false;
    }
    // The detached thread keeps the service alive until DoWork has returned
    // and every waiter has been told; the last owner may thus let go of the
    // service on that thread. The waiters wait on the service's own members,
    // which live as long as the service, so no waiter can outlive what it
    // waits on.
    try {
        std::thread([self = shared_from_this()] {
            bool result = false;
            try {
                result = self->DoWork();
            } catch (...) {
                result = false;
            }
            self->Finish(result);
        }).detach();
    } catch (...) {
        // No thread: the run has ended without a result.
        Finish(false);
        throw;
    }
}

void IService::Finish(bool result)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
        m_ended = true;
    }
    m_condition.notify_all();
}

bool IService::Wait(unsigned seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_async == 0) {
        return m_result;
    }
    if (!m_started) {
        return false;
    }
    const auto ended = [this] { return m_ended; };
    if (seconds == 0) {
        m_condition.wait(lock, ended);
    } else if (!m_condition.wait_for(lock, std::chrono::seconds(seconds), ended)) {
        return false;
    }
    if (m_taken) {
        return false;
    }
    m_taken = true;
    return m_result;
}

void IService::SetName(const std::wstring& name)
{
    m_name = name;
}

bool IService::Init()
{
    return true;
}

}  // namespace QEL::Service
