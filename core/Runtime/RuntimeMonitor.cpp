/*
 * Ties the platform's runtime monitor into the service system: a singleton factory declares the
 * three services the monitor needs and builds a RuntimeMonitorMac from them and the bound
 * RuntimeHost.
 */
#include "Runtime/RuntimeMonitor.h"

#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/QelKeepAliveRegistry.h"
#include "Runtime/RuntimeHost.h"
#include "Runtime/RuntimeMonitorMac.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Service/DependencyManager.h"
#include "Utils/Log/QelLog.h"

namespace QEL {

void RuntimeMonitor::RefreshMonitor()
{
    QEL_LOG(INFO, "RUNTIME_MONITOR") << "RefreshMonitor";
}

RuntimeMonitorFactory* RuntimeMonitorFactory::GetInstance()
{
    return Singleton<RuntimeMonitorFactory>::Get();
}

RuntimeMonitor* RuntimeMonitorFactory::GetForContext()
{
    return static_cast<RuntimeMonitor*>(GetInstance()->GetServiceForContext(true));
}

RuntimeMonitorFactory::RuntimeMonitorFactory() : ServiceFactory("RuntimeMonitor", DependencyManager::GetInstance())
{
    // These must be the same three factories whose services BuildServiceInstanceFor passes on as
    // raw pointers, since the monitor does not own them and they have to outlive it.
    DependsOn(Runtime::AppRelauncherFactory::GetInstance());
    DependsOn(Runtime::RuntimeProcessRegistryFactory::GetInstance());
    DependsOn(Runtime::QelKeepAliveRegistryFactory::GetInstance());
}

std::unique_ptr<QelService> RuntimeMonitorFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<RuntimeMonitorMac>(Runtime::AppRelauncherFactory::GetForContext(),
        Runtime::RuntimeProcessRegistryFactory::GetForContext(), Runtime::QelKeepAliveRegistryFactory::GetForContext(),
        RuntimeHost::Bound());
}

}  // namespace QEL
