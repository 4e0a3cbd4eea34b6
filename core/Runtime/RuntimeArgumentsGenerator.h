#pragma once

// Builds the switches a runtime is started with.

#include <string>

class IMasterConfig;

class RuntimeArgumentsGenerator {
public:
    RuntimeArgumentsGenerator(
        std::wstring registryRuntimeArgs, std::wstring runtimeCacheDir, IMasterConfig* masterConfig);

private:
    std::wstring m_registryRuntimeArgs;
    std::wstring m_runtimeCacheDir;
    IMasterConfig* m_masterConfig;
};
