/*
 * Makes the getter available as a service, built around the bound host's runtimeManager function.
 * That function is taken when the service is built, so binding another host later does not change
 * a getter that already exists.
 */
#include "Runtime/RuntimeManagerGetter.h"

#include "Runtime/RuntimeHost.h"
#include "Runtime/RuntimeManagerGetterImpl.h"
#include "Service/DependencyManager.h"

namespace QEL {

RuntimeManagerGetterFactory* RuntimeManagerGetterFactory::GetInstance()
{
    return Singleton<RuntimeManagerGetterFactory>::Get();
}

RuntimeManagerGetter* RuntimeManagerGetterFactory::GetForContext()
{
    return static_cast<RuntimeManagerGetter*>(GetInstance()->GetServiceForContext(true));
}

RuntimeManagerGetterFactory::RuntimeManagerGetterFactory()
    : ServiceFactory("RuntimeManagerGetter", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> RuntimeManagerGetterFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<RuntimeManagerGetterImpl>(RuntimeHost::Bound().runtimeManager);
}

}  // namespace QEL
