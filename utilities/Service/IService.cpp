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
        m_result = DoWork();
        return;
    }
    // The detached thread keeps the service alive until DoWork has returned;
    // the last owner may thus let go of the service on that thread, and the
    // future never refers back to the service.
    std::promise<bool> promise;
    m_future = promise.get_future();
    std::thread([self = shared_from_this(), promise = std::move(promise)]() mutable {
        try {
            promise.set_value(self->DoWork());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
}

bool IService::Wait(unsigned seconds)
{
    if (m_async == 0) {
        return m_result;
    }
    if (!m_future.valid()) {
        return false;
    }
    if (seconds != 0 && m_future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        return false;
    }
    try {
        return m_future.get();
    } catch (...) {
        return false;
    }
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
