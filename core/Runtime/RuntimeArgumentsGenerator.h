#pragma once

// Builds the switches a runtime is started with. Three user-supplied switch
// texts are merged (the application's own --runtime-arguments first, then
// the registry's "runtimeArgs", then the manifest's), so a switch given in
// several takes the value of the first; the system's --startup-url,
// --version-keyword and --local-startup-url always replace user values, and
// --user-data-dir is always set. Debugging switches (--inspect*,
// --remote-debugging*) from the manifest never survive unless
// "enableUnsafeBrowserProcessDebugging" is on; --inspect* from any text is
// dropped in that case too. The person's and the administrator's texts read
// every variable of the environment; the manifest's reads HOME alone
// (Utils::Process::ProcessUtils::ParseArgumentsString). Keeps no state
// between launches.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CorvaneApp;
class IMasterConfig;

// What one application contributes to its runtime's switches.
struct RuntimeArgumentsInput {
    std::wstring commandLineRuntimeArguments;
    std::wstring manifestRuntimeArguments;
    std::wstring versionKeyword = L"NA";
    std::wstring startupUrl = L"NA";
    std::wstring localStartupUrl = L"NA";
};

class RuntimeArgumentsGenerator {
public:
    using ArgumentMap = std::unordered_map<std::wstring, std::wstring>;

    RuntimeArgumentsGenerator(
        std::wstring registryRuntimeArgs, std::wstring runtimeCacheDir, IMasterConfig* masterConfig);

    // The defaults for a null application.
    RuntimeArgumentsInput DetermineAppsInput(const std::shared_ptr<CorvaneApp>& app) const;
    ArgumentMap GenerateRuntimeArgumentsMap(const RuntimeArgumentsInput& input) const;
    // One "name" or "name=value" argument per switch, unquoted, in no
    // particular order.
    std::vector<std::wstring> GenerateRuntimeArguments(const RuntimeArgumentsInput& input) const;
    // The arguments as one text, each followed by a blank; the values of the
    // switches that carry URLs, folders and versions in double quotes.
    std::wstring GenerateRuntimeArgumentsLine(const RuntimeArgumentsInput& input) const;

private:
    std::wstring m_registryRuntimeArgs;
    std::wstring m_runtimeCacheDir;
    IMasterConfig* m_masterConfig;
};
