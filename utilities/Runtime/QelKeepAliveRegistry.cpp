/*
 * Keeps a count that components raise and lower under one mutex, and supplies it as a service
 * through a singleton factory. Each change is logged with the lock still held, so the log lines
 * come in the order of the changes.
 */
#include "Runtime/QelKeepAliveRegistry.h"

#include "Service/DependencyManager.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

void LogCount(std::uint64_t before, std::uint64_t after)
{
    QEL_LOG(INFO, "RUNTIME_MONITOR") << "Keep alive count: " << before << " -> " << after;
}

}  // namespace

void QelKeepAliveRegistryImpl::AddKeepAlive()
{
    std::lock_guard lock(mutex_);
    const std::uint64_t before = keep_alive_count_++;
    LogCount(before, keep_alive_count_);
}

void QelKeepAliveRegistryImpl::RemoveKeepAlive()
{
    std::lock_guard lock(mutex_);
    const std::uint64_t before = keep_alive_count_;
    QEL_ASSERT(keep_alive_count_ > 0u);
    // The assertion above can return, so the check is made again: a release at 0 leaves the count
    // at 0 and logs "0 -> 0", where a plain decrement would wrap to the largest 64-bit value.
    if (keep_alive_count_ > 0u) {
        --keep_alive_count_;
    }
    LogCount(before, keep_alive_count_);
}

bool QelKeepAliveRegistryImpl::HasKeepAlive()
{
    std::lock_guard lock(mutex_);
    return keep_alive_count_ != 0u;
}

QelKeepAliveRegistryFactory* QelKeepAliveRegistryFactory::GetInstance()
{
    return Singleton<QelKeepAliveRegistryFactory>::Get();
}

QelKeepAliveRegistry* QelKeepAliveRegistryFactory::GetForContext()
{
    return static_cast<QelKeepAliveRegistry*>(GetInstance()->GetServiceForContext(true));
}

QelKeepAliveRegistryFactory::QelKeepAliveRegistryFactory()
    : ServiceFactory("QelKeepAliveRegistry", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> QelKeepAliveRegistryFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<QelKeepAliveRegistryImpl>();
}

}  // namespace Runtime
