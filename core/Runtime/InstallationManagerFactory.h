#pragma once

// The factory of the "InstallationManager" service (depends on
// "PathProvider"): built on first use over the path provider and the main
// object's state cache.

#include <memory>

#include "Runtime/InstallationManager.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace Runtime {

class InstallationManagerFactory : public ServiceFactory {
public:
    static InstallationManagerFactory* GetInstance();
    static InstallationManager* GetForContext();

private:
    friend class Singleton<InstallationManagerFactory>;
    InstallationManagerFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Runtime
