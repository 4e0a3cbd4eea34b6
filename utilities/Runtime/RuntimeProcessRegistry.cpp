/*
 * Supplies the process registry as a service behind its interface, so that callers do not depend
 * on the class that implements it.
 */
#include "Runtime/RuntimeProcessRegistry.h"

#include "Runtime/RuntimeProcessRegistryImpl.h"
#include "Service/DependencyManager.h"

namespace Runtime {

RuntimeProcessRegistryFactory* RuntimeProcessRegistryFactory::GetInstance()
{
    return Singleton<RuntimeProcessRegistryFactory>::Get();
}

RuntimeProcessRegistry* RuntimeProcessRegistryFactory::GetForContext()
{
    // The cast relies on BuildServiceInstanceFor making a class derived from
    // RuntimeProcessRegistry; whatever is built there instead must derive from it too.
    return static_cast<RuntimeProcessRegistry*>(GetInstance()->GetServiceForContext(true));
}

RuntimeProcessRegistryFactory::RuntimeProcessRegistryFactory()
    : ServiceFactory("RuntimeProcessRegistry", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> RuntimeProcessRegistryFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<RuntimeProcessRegistryImpl>();
}

}  // namespace Runtime
