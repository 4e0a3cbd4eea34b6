/*
 * Holds the registry's state in two containers, a map from process id to record and a set of
 * observers. A record lasts from an accepted start until the Stopped state has been reported.
 */
#pragma once

#include <set>
#include <unordered_map>

#include "Runtime/RuntimeProcessRegistry.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace Runtime {

class RuntimeProcessRegistryImpl : public RuntimeProcessRegistry {
public:
    void AddObserver(RuntimeProcessRegistryObserver* observer) override;
    void RemoveObserver(RuntimeProcessRegistryObserver* observer) override;
    void NotifyProcessStarted(util::SerializableProcessId pid, Base::FixedVersion version) override;
    void NotifyProcessStateChanged(util::SerializableProcessId pid, Process::ProcessState state) override;
    bool HasPid(util::SerializableProcessId pid) override;
    std::optional<Process::ProcessState> GetCurrentStateForPid(util::SerializableProcessId pid) override;
    std::optional<Base::FixedVersion> GetRuntimeVersionForPid(util::SerializableProcessId pid) override;

private:
    struct ProcessRecord {
        Process::ProcessState state;
        Base::FixedVersion version;
    };

    std::unordered_map<util::SerializableProcessId, ProcessRecord> processes_;
    // Bare pointers, not owned: an observer must be removed before it is destroyed if more changes
    // can follow. They are sorted by address, so calls do not follow the order of registration.
    std::set<RuntimeProcessRegistryObserver*> observers_;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace Runtime
