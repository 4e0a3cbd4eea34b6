/*
 * Provides the installation manager as a service: GetForContext asks the base class for it, and
 * BuildServiceInstanceFor puts it together from the cache and the runtime paths.
 */
#include "Runtime/InstallationManagerFactory.h"

#include "App/ResourceFactory.h"
#include "Runtime/InstallationManagerImpl.h"
#include "Service/DependencyManager.h"
#include "Utils/Paths/PathProviderFactory.h"

namespace Runtime {

InstallationManagerFactory* InstallationManagerFactory::GetInstance()
{
    return Singleton<InstallationManagerFactory>::Get();
}

InstallationManager* InstallationManagerFactory::GetForContext()
{
    return static_cast<InstallationManager*>(GetInstance()->GetServiceForContext(true));
}

InstallationManagerFactory::InstallationManagerFactory()
    : ServiceFactory("InstallationManager", DependencyManager::GetInstance())
{
    // Declared because BuildServiceInstanceFor fetches the path provider service; a further
    // service used there needs its own line here.
    DependsOn(Paths::PathProviderFactory::GetInstance());
}

std::unique_ptr<QelService> InstallationManagerFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<InstallationManagerImpl>(
        ResourceFactory().GetCache(), RuntimePathProvider::Create(Paths::PathProviderFactory::GetForContext()));
}

}  // namespace Runtime
