/*
 * Builds the manager and answers its simple state queries, each after checking the logic thread.
 * Create hands the new object out as the base type, already owned by a shared_ptr.
 */
#include "Runtime/RuntimeManagerMac.h"

#include "Config/IResourceFactory.h"

namespace QEL {

std::shared_ptr<RuntimeManager> RuntimeManagerMac::Create(IResourceFactory* resourceFactory,
    const std::wstring& registryRuntimeArgs, const std::wstring& runtimeCacheDir, bool)
{
    return std::make_shared<RuntimeManagerMac>(resourceFactory, registryRuntimeArgs, runtimeCacheDir);
}

// The resource factory is dereferenced at once and must not be null. m_masterConfig has to stay
// declared before m_argumentsGenerator, which is initialized from it.
RuntimeManagerMac::RuntimeManagerMac(
    IResourceFactory* resourceFactory, const std::wstring& registryRuntimeArgs, const std::wstring& runtimeCacheDir)
    : m_masterConfig(resourceFactory->GetMasterConfig()),
      m_argumentsGenerator(registryRuntimeArgs, runtimeCacheDir, m_masterConfig)
{
}

bool RuntimeManagerMac::IsDownloading()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return false;
}

bool RuntimeManagerMac::IsInstalling()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return false;
}

std::vector<std::wstring> RuntimeManagerMac::GetInstalledRuntimes()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return {};
}

void RuntimeManagerMac::CancelInstall()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
}

}  // namespace QEL
