#include "Runtime/RuntimeArgumentsGenerator.h"

#include <utility>

RuntimeArgumentsGenerator::RuntimeArgumentsGenerator(
    std::wstring registryRuntimeArgs, std::wstring runtimeCacheDir, IMasterConfig* masterConfig)
    : m_registryRuntimeArgs(std::move(registryRuntimeArgs)),
      m_runtimeCacheDir(std::move(runtimeCacheDir)),
      m_masterConfig(masterConfig)
{
}
