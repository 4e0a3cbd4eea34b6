#pragma once

// The program's runtime manager. It keeps no list of installs, versions or
// processes: what it knows of installed runtimes it reads from the runtimes
// folder each time, so it needs no lock.

#include <memory>
#include <string>
#include <vector>

#include "Runtime/RuntimeArgumentsGenerator.h"
#include "Runtime/RuntimeManager.h"
#include "Runtime/RuntimeVersionResolver.h"
#include "Utils/Threading/LogicThreadChecker.h"

class IMasterConfig;
class IResourceFactory;

namespace QEL {

class RuntimeManagerMac : public RuntimeManager, public std::enable_shared_from_this<RuntimeManager> {
public:
    // useRuntimeCacheSnapshot is accepted and not used here.
    static std::shared_ptr<RuntimeManager> Create(IResourceFactory* resourceFactory,
        const std::wstring& registryRuntimeArgs, const std::wstring& runtimeCacheDir, bool useRuntimeCacheSnapshot);

    RuntimeManagerMac(IResourceFactory* resourceFactory, const std::wstring& registryRuntimeArgs,
        const std::wstring& runtimeCacheDir);

    // Removes the staging folders that installs of ended processes left in
    // the runtimes folder (a process killed while it installed); those of
    // running processes stay.
    static void RemoveInterruptedInstalls();

    Version ResolveVersion(const std::wstring& assetsUrl, const std::wstring& runtimeVersion, bool forceLatest,
        std::wstring& error, bool skipRefresh) override;
    bool Install(const std::wstring& assetsUrl, const Version& version, std::wstring& error,
        std::shared_ptr<IRuntimeManagerInstallObserver> observer) override;
    bool IsDownloading() override;
    bool IsInstalling() override;
    bool IsInstalled(const Version& version) const override;
    bool Launch(const std::shared_ptr<CorvaneApp>& app, std::wstring& error) override;
    std::vector<std::wstring> GetInstalledRuntimes() override;
    void CancelInstall() override;

private:
    RuntimeVersionResolver m_versionResolver;
    IMasterConfig* m_masterConfig;
    RuntimeArgumentsGenerator m_argumentsGenerator;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;

    // Checks the version's archive at the release endpoint and, unless the
    // version is installed, downloads, unpacks, verifies and installs it.
    // userDidCancel is set when the user cancelled the download.
    bool FetchRuntime(const std::wstring& assetsUrl, const Version& version, bool& userDidCancel) const;
};

}  // namespace QEL
