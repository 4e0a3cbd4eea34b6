/*
 * Gives access to the one storage service: GetForContext asks the singleton factory for the
 * service, and BuildServiceInstanceFor supplies the concrete object.
 */
#include "Delegation/DelegationMessageStorageFactory.h"

#include "Delegation/DelegationMessageStorageImpl.h"

DelegationMessageStorageFactory* DelegationMessageStorageFactory::GetInstance()
{
    return Singleton<DelegationMessageStorageFactory>::Get();
}

DelegationMessageStorage* DelegationMessageStorageFactory::GetForContext()
{
    // The cast holds because BuildServiceInstanceFor creates nothing but a
    // DelegationMessageStorageImpl.
    return static_cast<DelegationMessageStorage*>(GetInstance()->GetServiceForContext(true));
}

DelegationMessageStorageFactory::DelegationMessageStorageFactory()
    : ServiceFactory("DelegationMessageStorage", DependencyManager::GetInstance())
{
}

std::unique_ptr<QelService> DelegationMessageStorageFactory::BuildServiceInstanceFor() const
{
    return std::make_unique<DelegationMessageStorageImpl>();
}
