/*
 * Connects the registry to the service framework: a singleton factory, registered with the
 * dependency manager, builds an AppRegistryImpl, and GetForContext casts the service back to
 * AppRegistry.
 */
#include "App/AppRegistry.h"

#include "App/AppRegistryImpl.h"

namespace App {

AppRegistryFactory* AppRegistryFactory::GetInstance()
{
    return Singleton<AppRegistryFactory>::Get();
}

AppRegistry* AppRegistryFactory::GetForContext()
{
    return static_cast<AppRegistry*>(GetInstance()->GetServiceForContext(true));
}

AppRegistryFactory::AppRegistryFactory() : ServiceFactory("AppRegistry", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> AppRegistryFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<AppRegistryImpl>();
}

}  // namespace App
