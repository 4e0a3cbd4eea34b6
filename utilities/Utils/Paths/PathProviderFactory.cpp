/*
 * Connects PathProviderImpl to the service framework: callers reach the service through
 * GetForContext, and BuildServiceInstanceFor makes the object.
 */
#include "Utils/Paths/PathProviderFactory.h"

namespace Paths {

PathProviderFactory* PathProviderFactory::GetInstance()
{
    return Singleton<PathProviderFactory>::Get();
}

PathProvider* PathProviderFactory::GetForContext()
{
    // The cast is unchecked, so a testing factory must build a PathProvider too.
    return static_cast<PathProvider*>(GetInstance()->GetServiceForContext(true));
}

PathProviderFactory::PathProviderFactory() : ServiceFactory("PathProvider", DependencyManager::GetInstance()) { }

std::unique_ptr<QelService> PathProviderFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<PathProviderImpl>();
}

}  // namespace Paths
