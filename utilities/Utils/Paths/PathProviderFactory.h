#pragma once

// The factory of the "PathProvider" service (no dependencies), once per
// process; the service is an empty PathProviderImpl until start-up fills it.

#include "Service/DependencyManager.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"
#include "Utils/Paths/PathProvider.h"

namespace Paths {

class PathProviderFactory : public ServiceFactory {
public:
    static PathProviderFactory* GetInstance();
    static PathProvider* GetForContext();

private:
    friend class Singleton<PathProviderFactory>;
    PathProviderFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Paths
