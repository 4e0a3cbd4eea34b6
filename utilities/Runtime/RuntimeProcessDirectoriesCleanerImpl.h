#pragma once

// Runs the cleaner a runtime asked for when that runtime's process stops.
//
// Guarantees:
// - A cleaner deletes only inside the stopped runtime's own folders: its
//   profile folder (the profiles folder, then its version) and the runtimes'
//   user-data folder; never a path that is, holds or lies inside the
//   program's data folder or the runtimes folder. Links and ".." are
//   resolved; a refused path ends that cleaner's pass, logged at ERROR.
// - A cleaner runs at most once and is destroyed after its run; cleaners
//   still pending when the service goes are destroyed without running.
// The mutex guards the map and is held for each whole run.

#include <mutex>
#include <unordered_map>

#include "Runtime/RuntimeProcessDirectoriesCleaner.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Utils/Base/FilePath.h"

namespace Runtime {

class RuntimeProcessDirectoriesCleanerImpl : public RuntimeProcessDirectoriesCleaner,
                                             public RuntimeProcessRegistryObserver {
public:
    struct Folders {
        // RUNTIME_PROFILES_DIR: a runtime's profile is its version's folder.
        Base::FilePath profiles;
        Base::FilePath userData;
        // Never cleaned.
        Base::FilePath programData;
        Base::FilePath runtimes;
    };

    // Registers itself with the registry, which must outlive it.
    RuntimeProcessDirectoriesCleanerImpl(RuntimeProcessRegistry* runtime_process_registry, Folders folders);

    void Shutdown() override;
    void AddCleanerForProcessId(
        util::SerializableProcessId pid, std::unique_ptr<Base::DirectoriesCleaner> cleaner) override;
    void OnProcessStateChanged(Process::ProcessState state, Process::RuntimeProcessDetails details) override;

private:
    RuntimeProcessRegistry* runtime_process_registry_;
    const Folders folders_;
    // Guards cleaners_.
    std::mutex mutex_;
    std::unordered_map<util::SerializableProcessId, std::unique_ptr<Base::DirectoriesCleaner>> cleaners_;
};

}  // namespace Runtime
