/*
 * Provides the relauncher as a service: GetForContext asks the base class for it, and
 * BuildServiceInstanceFor makes it with a delegate.
 */
#include "Runtime/AppRelauncherFactory.h"

#include "Runtime/AppRelauncherDelegate.h"
#include "Runtime/RuntimeHost.h"
#include "Service/DependencyManager.h"

namespace Runtime {

AppRelauncherFactory* AppRelauncherFactory::GetInstance()
{
    return Singleton<AppRelauncherFactory>::Get();
}

AppRelauncher* AppRelauncherFactory::GetForContext()
{
    return static_cast<AppRelauncher*>(GetInstance()->GetServiceForContext(true));
}

AppRelauncherFactory::AppRelauncherFactory() : ServiceFactory("AppRelauncher", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> AppRelauncherFactory::BuildServiceInstanceFor() const
{
    // The controller is read from the bound RuntimeHost at this moment, so the host must be bound
    // before the service is built; the delegate keeps that pointer.
    return std::make_unique<AppRelauncherImpl>(
        std::make_unique<AppRelauncherDelegate>(RuntimeHost::Bound().applications));
}

}  // namespace Runtime
