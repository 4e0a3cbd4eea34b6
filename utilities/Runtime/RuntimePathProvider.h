#pragma once

// Where one runtime version lives: its profile folder, its installation
// folder and its executable, below the folders of the path provider. The
// version's four-part text names the folder; an invalid version names none,
// so the answer is the parent folder itself.

#include <memory>

#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Paths/PathProvider.h"

namespace Runtime {

class RuntimePathProvider {
public:
    // The provider must outlive the answer. A null provider is reported as an
    // assertion.
    static std::unique_ptr<RuntimePathProvider> Create(const Paths::PathProvider* path_provider);

    virtual ~RuntimePathProvider() = default;
    // RUNTIME_PROFILES_DIR, then the version.
    virtual Base::FilePath GetProfileDirectory(const Version& version) const = 0;
    // RUNTIME_INSTALLATIONS_DIR, then the version.
    virtual Base::FilePath GetInstallationDirectory(const Version& version) const = 0;
    // The installation folder, then "Corvane.app/Contents/MacOS/Corvane".
    virtual Base::FilePath GetExecutablePath(const Version& version) const = 0;
};

class RuntimePathProviderMacImpl : public RuntimePathProvider {
public:
    explicit RuntimePathProviderMacImpl(const Paths::PathProvider* path_provider);

    Base::FilePath GetProfileDirectory(const Version& version) const override;
    Base::FilePath GetInstallationDirectory(const Version& version) const override;
    Base::FilePath GetExecutablePath(const Version& version) const override;

private:
    Base::FilePath Below(Paths::Path key, const Version& version) const;

    const Paths::PathProvider* path_provider_;
};

}  // namespace Runtime

namespace Runtime {

// The runtimes folder of the "PathProvider" service, and the folder of one
// version inside it.
Base::FilePath GetRuntimeInstallationsDir();
Base::FilePath GetRuntimeVersionDir(const Version& version);

}  // namespace Runtime
