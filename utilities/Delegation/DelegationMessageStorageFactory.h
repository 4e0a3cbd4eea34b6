#pragma once

// The factory of the "DelegationMessageStorage" service (no dependencies),
// one storage per process, built on first use.

#include "Delegation/DelegationMessageStorage.h"
#include "Service/DependencyManager.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

class DelegationMessageStorageFactory : public ServiceFactory {
public:
    static DelegationMessageStorageFactory* GetInstance();
    static DelegationMessageStorage* GetForContext();

private:
    friend class Singleton<DelegationMessageStorageFactory>;
    DelegationMessageStorageFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};
