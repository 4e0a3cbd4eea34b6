#pragma once

// The "RuntimeManagerGetter" service: hands out the program's runtime
// manager (the bound RuntimeHost's when the service is built). Made on first
// use by its factory; tearing it down leaves the manager alone.

#include <memory>

#include "Runtime/RuntimeManager.h"
#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace QEL {

class RuntimeManagerGetter : public QelService {
public:
    // The program's runtime manager; empty until the program has made it.
    virtual std::shared_ptr<RuntimeManager> GetRuntimeManager() = 0;
};

class RuntimeManagerGetterFactory : public ServiceFactory {
public:
    static RuntimeManagerGetterFactory* GetInstance();
    static RuntimeManagerGetter* GetForContext();

private:
    friend class Singleton<RuntimeManagerGetterFactory>;
    RuntimeManagerGetterFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace QEL
