#include "Runtime/RuntimeMonitor.h"

#include "Runtime/LaunchedRuntimes.h"
#include "Service/DependencyManager.h"
#include "Utils/Log/QelLog.h"

namespace QEL {

void RuntimeMonitor::RefreshMonitor()
{
    QEL_LOG(INFO, "RUNTIME_MONITOR") << "RefreshMonitor";
}

void RuntimeMonitor::MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion&)
{
    Log::NotAvailable("RuntimeMonitor::MonitorProcess");
    LaunchedRuntimes::Take(handle);
}

bool RuntimeMonitor::IsMonitoringAnyProcess()
{
    return false;
}

RuntimeMonitorFactory* RuntimeMonitorFactory::GetInstance()
{
    return Singleton<RuntimeMonitorFactory>::Get();
}

RuntimeMonitor* RuntimeMonitorFactory::GetForContext()
{
    return static_cast<RuntimeMonitor*>(GetInstance()->GetServiceForContext(true));
}

RuntimeMonitorFactory::RuntimeMonitorFactory() : ServiceFactory("RuntimeMonitor", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> RuntimeMonitorFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<RuntimeMonitor>();
}

}  // namespace QEL
