/*
 * Turns one application's settings into the switches of its runtime. DetermineAppsInput copies
 * what the application contributes into a plain input; GenerateRuntimeArgumentsMap parses it,
 * merges it with the registry text given at construction and then overwrites the fixed switches.
 * The list and line forms both build that map afresh and pass it through ToArguments, differing in
 * quoting and joining. The configuration is borrowed and read on each build, so it must stay alive
 * as long as the generator is used, and a changed setting counts from the next build.
 */
#include "Runtime/RuntimeArgumentsGenerator.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "App/AppUniqueLogIdProvider.h"
#include "Config/IMasterConfig.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Process/ProcessUtils.h"

namespace {

constexpr wchar_t kStartupUrl[] = L"--startup-url";
constexpr wchar_t kVersionKeyword[] = L"--version-keyword";
constexpr wchar_t kLocalStartupUrl[] = L"--local-startup-url";
constexpr wchar_t kUserDataDir[] = L"--user-data-dir";
constexpr wchar_t kInspectPrefix[] = L"--inspect";
constexpr wchar_t kRemoteDebuggingPrefix[] = L"--remote-debugging";

// Only the line form looks here. A switch that is not listed puts its value into the line bare, so
// one whose value can contain blanks belongs in this list.
constexpr const wchar_t* kQuotedSwitches[] = {
    kUserDataDir, L"--data-dir", kStartupUrl, kVersionKeyword, kLocalStartupUrl, L"--user-app-config-args"};

using ArgumentMap = RuntimeArgumentsGenerator::ArgumentMap;

ArgumentMap Parse(const std::wstring& text, Utils::Environment::Variables variables)
{
    return Utils::Process::ProcessUtils::ParseArgumentsString(TrimWhitespace(text, TrimPositions::TRIM_ALL), variables);
}

void EraseSwitchesBeginningWith(ArgumentMap& arguments, const std::wstring& prefix)
{
    // Matches by prefix, so --inspect also takes out --inspect-brk and --inspect-port.
    std::erase_if(arguments, [&prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

std::wstring DefaultUserDataDir()
{
    Base::FilePath folder;
    if (!Paths::GetCorvaneDirectoryPath(&folder)) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to get default user data dir";
        return std::wstring();
    }
    return folder.AsWString();
}

std::wstring Quoted(std::wstring value)
{
    // Each end is looked at by itself, so text that is already quoted is not quoted twice:
    // "stable" stays as it is, and a value with just an opening quote gains the closing one.
    if (!value.starts_with(L'"')) {
        value.insert(value.begin(), L'"');
    }
    if (!value.ends_with(L'"')) {
        value.push_back(L'"');
    }
    return value;
}

std::vector<std::wstring> ToArguments(const ArgumentMap& arguments, bool quote)
{
    std::vector<std::wstring> list;
    list.reserve(arguments.size());
    for (const auto& [name, value] : arguments) {
        // A switch without a value is written as --flag, with no equals sign.
        if (value.empty()) {
            list.push_back(name);
            continue;
        }
        const bool quoted = quote && std::ranges::find(kQuotedSwitches, name) != std::end(kQuotedSwitches);
        list.push_back(name + L"=" + (quoted ? Quoted(value) : value));
    }
    return list;
}

}  // namespace

RuntimeArgumentsGenerator::RuntimeArgumentsGenerator(
    std::wstring registryRuntimeArgs, std::wstring runtimeCacheDir, IMasterConfig* masterConfig)
    : m_registryRuntimeArgs(std::move(registryRuntimeArgs)),
      m_runtimeCacheDir(std::move(runtimeCacheDir)),
      m_masterConfig(masterConfig)
{
}

RuntimeArgumentsInput RuntimeArgumentsGenerator::DetermineAppsInput(const std::shared_ptr<CorvaneApp>& app) const
{
    RuntimeArgumentsInput input;
    if (!app) {
        return input;
    }
    input.versionKeyword = app->GetManifestRuntimeVersion();
    input.startupUrl = app->GetAppConfigUrl();
    input.commandLineRuntimeArguments = app->GetCommandLineRuntimeArguments().value_or(std::wstring());
    if (app->IsLaunchedFromCvnProtocol() && app->GetCommandLineRuntimeArguments()) {
        QEL_LOG(ERROR, "VERBOSE") << GetAppLogPrefix(app->GetAppConfigUrl())
                                  << "--runtime-arguments flag was detected in an app that was launched from a "
                                     "cvn:// or cvns:// protocol; this argument will not be passed to the runtime "
                                     "for security reasons";
        input.commandLineRuntimeArguments.clear();
    }
    Base::FilePath cachedConfig = app->GetCachedConfigPath();
    Base::FilePath currentFolder;
    // A relative path is completed with the folder this process runs in; if that folder cannot be
    // read, the path stays relative.
    if (cachedConfig.IsRelative() && Base::GetCurrentDirectory(&currentFolder)) {
        cachedConfig = currentFolder.Append(cachedConfig);
    }
    input.localStartupUrl = cachedConfig.AsWString();
    input.manifestRuntimeArguments = app->GetRuntimeArguments();
    return input;
}

RuntimeArgumentsGenerator::ArgumentMap RuntimeArgumentsGenerator::GenerateRuntimeArgumentsMap(
    const RuntimeArgumentsInput& input) const
{
    const bool unsafeDebugging = m_masterConfig->GetEnableUnsafeBrowserProcessDebugging();
    // A manifest may come from anywhere: it reads no variable of the
    // person's environment but HOME.
    ArgumentMap manifest = Parse(input.manifestRuntimeArguments, Utils::Environment::Variables::HomeOnly);
    // This has to happen before the merge, which forgets where a switch came from: a remote
    // debugging port from the command line or the registry is kept.
    if (!unsafeDebugging) {
        // A manifest may come from anywhere: it never opens a debugging port.
        EraseSwitchesBeginningWith(manifest, kRemoteDebuggingPrefix);
    }
    // insert keeps a switch already there: the command line comes first,
    // then the registry, then the manifest.
    ArgumentMap registry = Parse(m_registryRuntimeArgs, Utils::Environment::Variables::All);
    registry.insert(manifest.begin(), manifest.end());
    ArgumentMap arguments = Parse(input.commandLineRuntimeArguments, Utils::Environment::Variables::All);
    arguments.insert(registry.begin(), registry.end());

    // Assignment replaces what insert would have kept, so these three must follow the merge.
    arguments[kStartupUrl] = input.startupUrl;
    arguments[kVersionKeyword] = input.versionKeyword;
    arguments[kLocalStartupUrl] = input.localStartupUrl;
    // A cache folder given at construction wins over a --user-data-dir from the texts; the default
    // is used only when neither gives one.
    if (!m_runtimeCacheDir.empty()) {
        arguments[kUserDataDir] = m_runtimeCacheDir;
    } else if (!arguments.contains(kUserDataDir)) {
        arguments[kUserDataDir] = DefaultUserDataDir();
    }
    std::wstring& userDataDir = arguments[kUserDataDir];
    if (userDataDir.ends_with(L'\\')) {
        userDataDir.pop_back();
    }
    // Works on the merged map, so --inspect switches go whichever text they came from.
    if (!unsafeDebugging) {
        EraseSwitchesBeginningWith(arguments, kInspectPrefix);
    }
    return arguments;
}

std::vector<std::wstring> RuntimeArgumentsGenerator::GenerateRuntimeArguments(const RuntimeArgumentsInput& input) const
{
    return ToArguments(GenerateRuntimeArgumentsMap(input), false);
}

std::wstring RuntimeArgumentsGenerator::GenerateRuntimeArgumentsLine(const RuntimeArgumentsInput& input) const
{
    std::wstring line;
    for (const std::wstring& argument : ToArguments(GenerateRuntimeArgumentsMap(input), true)) {
        line += argument + L" ";
    }
    return line;
}
