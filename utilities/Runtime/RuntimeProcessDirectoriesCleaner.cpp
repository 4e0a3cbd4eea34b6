/*
 * Assembles the service that cleans up after stopped runtimes: it collects the folders that bound
 * the cleaning and hands them, with the process registry, to the implementation. The folders are
 * read once, when the service is built, so a later change to the configured cache does not reach
 * an instance that already exists.
 */
#include "Runtime/RuntimeProcessDirectoriesCleaner.h"

#include "App/ResourceFactory.h"
#include "Config/IMasterConfig.h"
#include "Runtime/RuntimeProcessDirectoriesCleanerImpl.h"
#include "Service/DependencyManager.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Paths/PlatformPaths.h"

namespace Runtime {

namespace {

// The runtimes' user-data folder: the configured runtime cache, else the
// default one.
Base::FilePath UserDataFolder()
{
    // Without a master config the text stays empty and takes the same path as an unset cache, to
    // the default folder.
    IMasterConfig* masterConfig = ResourceFactory().GetMasterConfig();
    const std::wstring configured = masterConfig ? masterConfig->GetRuntimeCache() : std::wstring();
    if (!configured.empty()) {
        return Base::FilePath::FromWString(configured);
    }
    Base::FilePath folder;
    Paths::GetCorvaneDirectoryPath(&folder);
    return folder;
}

}  // namespace

RuntimeProcessDirectoriesCleanerFactory* RuntimeProcessDirectoriesCleanerFactory::GetInstance()
{
    return Singleton<RuntimeProcessDirectoriesCleanerFactory>::Get();
}

RuntimeProcessDirectoriesCleaner* RuntimeProcessDirectoriesCleanerFactory::GetForContext()
{
    return static_cast<RuntimeProcessDirectoriesCleaner*>(GetInstance()->GetServiceForContext(true));
}

RuntimeProcessDirectoriesCleanerFactory::RuntimeProcessDirectoriesCleanerFactory()
    : ServiceFactory("RuntimeProcessDirectoriesCleaner", DependencyManager::GetInstance())
{
    // The implementation registers with the registry in its constructor and leaves it in Shutdown,
    // so the registry has to be there at both ends of this service's life.
    DependsOn(RuntimeProcessRegistryFactory::GetInstance());
}

std::unique_ptr<QelService> RuntimeProcessDirectoriesCleanerFactory::BuildServiceInstanceFor() const
{
    const Paths::PathProvider* paths = Paths::PathProviderFactory::GetForContext();
    RuntimeProcessDirectoriesCleanerImpl::Folders folders;
    // The parent of the profile folders; the version's own folder is appended when a process
    // stops, as only then is the version known.
    folders.profiles = paths->Get(Paths::Path::RUNTIME_PROFILES_DIR);
    folders.userData = UserDataFolder();
    Paths::GetQelDataDirectoryPath(&folders.programData);
    folders.runtimes = paths->Get(Paths::Path::RUNTIME_INSTALLATIONS_DIR);
    return std::make_unique<RuntimeProcessDirectoriesCleanerImpl>(
        RuntimeProcessRegistryFactory::GetForContext(), std::move(folders));
}

}  // namespace Runtime
