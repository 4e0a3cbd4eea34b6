#pragma once

// The factory of the "AppRelauncher" service: a relauncher whose delegate
// creates and queues applications through the applications controller of the
// bound RuntimeHost.

#include <memory>

#include "Runtime/AppRelauncher.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace Runtime {

class AppRelauncherFactory : public ServiceFactory {
public:
    static AppRelauncherFactory* GetInstance();
    static AppRelauncher* GetForContext();

private:
    friend class Singleton<AppRelauncherFactory>;
    AppRelauncherFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Runtime
