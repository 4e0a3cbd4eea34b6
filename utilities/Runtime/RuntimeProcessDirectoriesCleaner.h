#pragma once

// The "RuntimeProcessDirectoriesCleaner" service (depends on
// "RuntimeProcessRegistry"): keeps at most one cleaner per runtime process
// and runs it once, when the runtime process registry reports that process
// Stopped. A cleaner for a process the registry does not hold is dropped.

#include <memory>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/DirectoriesCleaner.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Singleton.h"

namespace Runtime {

class RuntimeProcessDirectoriesCleaner : public QelService {
public:
    // A second cleaner for one process replaces the first.
    virtual void AddCleanerForProcessId(
        util::SerializableProcessId pid, std::unique_ptr<Base::DirectoriesCleaner> cleaner) = 0;
};

class RuntimeProcessDirectoriesCleanerFactory : public ServiceFactory {
public:
    static RuntimeProcessDirectoriesCleanerFactory* GetInstance();
    static RuntimeProcessDirectoriesCleaner* GetForContext();

private:
    friend class Singleton<RuntimeProcessDirectoriesCleanerFactory>;
    RuntimeProcessDirectoriesCleanerFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Runtime
