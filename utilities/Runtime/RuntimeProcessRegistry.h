#pragma once

// The "RuntimeProcessRegistry" service: for each runtime process the program
// launched and watches, its state and the runtime version it runs. Every
// state change is told to the observers, synchronously and in the order they
// are held; a process is forgotten once its change to Stopped has reached
// them all. Requests for process id 0 or for an unknown process are logged
// and ignored. Used on the logic thread only, so it takes no lock.

#include <memory>
#include <optional>

#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Singleton.h"
#include "Utils/Process/RuntimeProcess.h"

namespace Runtime {

class RuntimeProcessRegistryObserver {
public:
    virtual ~RuntimeProcessRegistryObserver() = default;
    virtual void OnProcessStateChanged(Process::ProcessState state, Process::RuntimeProcessDetails details) = 0;
};

class RuntimeProcessRegistry : public QelService {
public:
    // Observers are not owned; each is registered at most once.
    virtual void AddObserver(RuntimeProcessRegistryObserver* observer) = 0;
    virtual void RemoveObserver(RuntimeProcessRegistryObserver* observer) = 0;
    // A new process in state Started; a process already present keeps its
    // record.
    virtual void NotifyProcessStarted(util::SerializableProcessId pid, Base::FixedVersion version) = 0;
    // Any state may follow any state; Stopped ends the record.
    virtual void NotifyProcessStateChanged(util::SerializableProcessId pid, Process::ProcessState state) = 0;
    virtual bool HasPid(util::SerializableProcessId pid) = 0;
    virtual std::optional<Process::ProcessState> GetCurrentStateForPid(util::SerializableProcessId pid) = 0;
    virtual std::optional<Base::FixedVersion> GetRuntimeVersionForPid(util::SerializableProcessId pid) = 0;
};

class RuntimeProcessRegistryFactory : public ServiceFactory {
public:
    static RuntimeProcessRegistryFactory* GetInstance();
    static RuntimeProcessRegistry* GetForContext();

private:
    friend class Singleton<RuntimeProcessRegistryFactory>;
    RuntimeProcessRegistryFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace Runtime
