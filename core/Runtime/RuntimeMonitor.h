#pragma once

// The service that watches the runtime processes the program launched. Made
// on first use by its factory ("RuntimeMonitor").

#include <memory>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Singleton.h"

namespace QEL {

class RuntimeMonitor : public QelService {
public:
    // Looks at the watched processes again; here it only writes an INFO
    // record "RefreshMonitor".
    virtual void RefreshMonitor();
    // Watches the runtime a launch kept under the handle (LaunchedRuntimes),
    // started for the version. Not available yet: the process is taken from
    // the store and reaped unwatched.
    virtual void MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion& version);
    // Whether at least one runtime process is watched; none is yet.
    virtual bool IsMonitoringAnyProcess();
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
