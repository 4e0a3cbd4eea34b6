/*
 * Builds a runtime version's paths by appending the version's text to a base folder taken from the
 * path provider. The profile and installation folders both come from Below, and the executable
 * path extends the installation folder. The two free functions make a short-lived object over the
 * path service for each call.
 */
#include "Runtime/RuntimePathProvider.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Paths/PathProviderFactory.h"

namespace Runtime {

std::unique_ptr<RuntimePathProvider> RuntimePathProvider::Create(const Paths::PathProvider* path_provider)
{
    return std::make_unique<RuntimePathProviderMacImpl>(path_provider);
}

RuntimePathProviderMacImpl::RuntimePathProviderMacImpl(const Paths::PathProvider* path_provider)
    : path_provider_(path_provider)
{
    // A null provider is reported once, here; later lookups meet the null check in Below and get
    // an empty base path.
    QEL_ASSERT(path_provider_);
}

Base::FilePath RuntimePathProviderMacImpl::GetProfileDirectory(const Version& version) const
{
    return Below(Paths::Path::RUNTIME_PROFILES_DIR, version);
}

Base::FilePath RuntimePathProviderMacImpl::GetInstallationDirectory(const Version& version) const
{
    return Below(Paths::Path::RUNTIME_INSTALLATIONS_DIR, version);
}

Base::FilePath RuntimePathProviderMacImpl::GetExecutablePath(const Version& version) const
{
    return GetInstallationDirectory(version).Append("Corvane.app").Append("Contents").Append("MacOS").Append("Corvane");
}

Base::FilePath RuntimePathProviderMacImpl::Below(Paths::Path key, const Version& version) const
{
    if (!path_provider_) {
        return Base::FilePath();
    }
    return path_provider_->Get(key).Append(Base::FilePath::FromWString(version.ToString()));
}

Base::FilePath GetRuntimeInstallationsDir()
{
    // A default Version is invalid and adds no folder, which leaves the parent of the version
    // folders.
    return GetRuntimeVersionDir(Version());
}

Base::FilePath GetRuntimeVersionDir(const Version& version)
{
    return RuntimePathProvider::Create(Paths::PathProviderFactory::GetForContext())->GetInstallationDirectory(version);
}

}  // namespace Runtime
