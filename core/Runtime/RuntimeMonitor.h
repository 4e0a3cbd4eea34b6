#pragma once

// The "RuntimeMonitor" service: watches every runtime process the program
// launched until it ends, and quits the program when the last one has ended
// and nothing else is left to do. Made on first use by its factory, which
// depends on "AppRelauncher", "RuntimeProcessRegistry" and
// "QelKeepAliveRegistry".

#include <memory>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Singleton.h"

namespace QEL {

class RuntimeMonitor : public QelService {
public:
    // Watches the runtime a launch kept under the handle (LaunchedRuntimes),
    // started for the version. Logic thread.
    virtual void MonitorProcess(util::SerializableProcessHandle handle, const Base::FixedVersion& version) = 0;
    // Looks at the watched processes again; here it only writes an INFO
    // record "RefreshMonitor". Any thread.
    virtual void RefreshMonitor();
    // Whether any launched runtime is still watched. Logic thread.
    virtual bool IsMonitoringAnyProcess() = 0;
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
