#pragma once

// Removes runtime versions. Guarantees:
// - An invalid version is refused ("Invalid runtime version") and nothing is
//   touched.
// - Only paths inside the runtime profiles folder and the runtime
//   installations folder are deleted, links and ".." resolved; a refusal is
//   the failure of its step.
// - Every folder of this user in the version's installation folder (which
//   the program made) gets its owner's access back before the removal, so a
//   runtime whose archive took it away is removed too; links in it are never
//   followed.
// - The steps run in order and a failure stops the removal at its step (the
//   profile folder's failure is only a warning): a failed executable removal
//   leaves the installation folder and the cache as they were, a failed
//   folder removal leaves the cache as it was.
// Runs on the caller's thread; takes no lock of its own.

#include <memory>

#include "Models/IQELCache.h"
#include "Runtime/InstallationManager.h"
#include "Runtime/RuntimePathProvider.h"
#include "Utils/Base/FilePath.h"

namespace Runtime {

class InstallationManagerImpl : public InstallationManager {
public:
    InstallationManagerImpl(
        std::shared_ptr<QEL::Models::IQELCache> prefs, std::unique_ptr<RuntimePathProvider> path_provider);

    util::VoidOrError RemoveRuntime(const Version& version) override;

private:
    util::VoidOrError RemoveRuntimeInstallationDir(const Version& version);
    // Each deletes only inside the folder, and only a path of its kind.
    util::VoidOrError RemoveDir(const Base::FilePath& folder, const Base::FilePath& path);
    util::VoidOrError RemoveFile(const Base::FilePath& folder, const Base::FilePath& path);

    std::shared_ptr<QEL::Models::IQELCache> prefs_;
    std::unique_ptr<RuntimePathProvider> path_provider_;
};

}  // namespace Runtime
