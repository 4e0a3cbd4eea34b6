#pragma once

// The factory of the "FuzzyVersionMatcher" service (no dependencies), once
// per process; the service keeps the versions it has fetched until teardown.

#include "Service/DependencyManager.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcher.h"

namespace Utils {

class FuzzyVersionMatcherFactory : public ServiceFactory {
public:
    static FuzzyVersionMatcherFactory* GetInstance();
    static FuzzyVersionMatcher* GetForContext();

private:
    friend class Singleton<FuzzyVersionMatcherFactory>;
    FuzzyVersionMatcherFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Utils
