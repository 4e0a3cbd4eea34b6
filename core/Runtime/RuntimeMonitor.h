#pragma once

// The service that watches the runtime processes the program launched. Made
// on first use by its factory ("RuntimeMonitor").

#include <memory>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace QEL {

class RuntimeMonitor : public QelService {
public:
    // Looks at the watched processes again; here it only writes an INFO
    // record "RefreshMonitor".
    virtual void RefreshMonitor();
};

class RuntimeMonitorFactory : public ServiceFactory {
public:
    static RuntimeMonitorFactory* GetInstance();
    static RuntimeMonitor* GetForContext();

private:
    friend class Singleton<RuntimeMonitorFactory>;
    RuntimeMonitorFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace QEL
