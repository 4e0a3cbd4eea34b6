#pragma once

// The command line parsed against the program's switch table, from a token
// list (the process, a link, a delegated launch) or from one text (launch
// options sent by a runtime, a removal command line). Switches are "--name",
// matched in any letter case, with a value after "=" or as the next token;
// unknown switches and bare words are ignored. A parse fails on a missing or
// unexpected value, an integer that is not a 32-bit whole number, or a switch
// given twice; the switches stored before the failing one stay readable,
// the failing one is absent and the on/off switches not given answer false.
// An instance never changes after its constructor, so any thread may read it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "Utils/Base/CommandLine.h"
#include "Utils/CommandLine/ICommandLineInfo.h"

class CommandLineInfo : public ICommandLineInfo {
public:
    // Makes the process-wide instance from the process command line. A
    // second call replaces the first instance without destroying it.
    static void Init(const Base::CommandLine& commandLine, const std::wstring& parentSource);
    // The process-wide instance; null, after an assertion report, before Init.
    static CommandLineInfo* Get();
    // Tests only: makes commandLine the process-wide instance (none when
    // null) and hands back the one it replaces.
    static std::unique_ptr<CommandLineInfo> ReplaceForTesting(std::unique_ptr<CommandLineInfo> commandLine);

    CommandLineInfo(const std::wstring& commandLine, const std::wstring& parentSource);
    CommandLineInfo(const Base::CommandLine& commandLine, const std::wstring& parentSource);

    bool ReadCommandLineArguments();
    bool ParseArgv(int argc, const wchar_t* const* argv);

    // A JSON object text as a dictionary; an empty one, after an ERROR
    // record, for anything else.
    static const Base::QelValue::Dict ParseJsonPayload(const std::wstring& text);

    std::wstring GetConfig() const override;
    std::wstring GetName() const override;
    std::wstring GetSupportEmail() const override;
    std::wstring GetAppDirectoryUrl() const override;
    std::wstring GetLogFileFormat() const override;
    std::wstring GetShortcutToOriginalInstall() const override;
    std::wstring GetSessionId() const override;
    int GetManifestChangedIntervalSec() const override;
    int GetAnalyticsHeartbeatIntervalSec() const override;
    int GetMaxAppLogFileSizeMb() const override;
    int GetMaxAppLogFiles() const override;
    int GetDelayAppLoad() const override;
    Base::QelValue::Dict GetInstallInfo() const override;
    std::wstring GetEnvOverride() const override;
    std::wstring GetSetEnvironment() const override;
    std::wstring GetRuntimeVersion() const override;
    std::optional<Version> GetRuntimeHealthCheckVersion() const override;
    std::wstring GetParentSource() const override;
    int GetWaitForParent() const override;
    std::wstring GetRuntimeArguments() const override;
    std::wstring GetRawCommandLine() const override;
    bool IsEmpty() const override;
    // Every stored switch under its name: texts and integers as they are,
    // flags as true, on/off flags as their boolean.
    Base::QelValue::Dict ConvertCommandlineToJson() const override;
    bool HasConfig() const override;
    bool HasName() const override;
    bool HasRemoveApp() const override;
    bool HasNoUi() const override;
    bool HasRequest() const override;
    bool HasWaitForParent() const override;
    bool HasDoNotLaunch() const override;
    bool HasDisableAutoUpdates() const override;
    bool GetForceAutoUpdate() const override;
    bool GetQelFallbackUrlTest() const override;
    bool HasHelp() const override;
    bool HasVersion() const override;
    bool HasProcessArchitecture() const override;
    bool HasEnv() const override;
    bool HasSupportEmail() const override;
    bool HasRuntimeArguments() const override;
    bool HasTestingEnabled() const override;
    bool HasSystemStartup() const override;
    bool HasOnlySelfInstall() const override;
    bool HasDiagnostics() const override;
    bool HasDisableSelfInstall() const override;
    bool HasAppDirectoryUrl() const override;
    bool HasLogFileFormat() const override;
    bool HasManifestChangedIntervalSec() const override;
    bool HasAnalyticsHeartbeatIntervalSec() const override;
    bool HasMaxAppLogFileSizeMb() const override;
    bool HasMaxAppLogFiles() const override;
    bool HasRuntimeCacheSnapshot() const override;
    bool HasShortcutToOriginalInstall() const override;
    bool HasSessionId() const override;
    bool HasDebugMode() const override;
    bool HasHealthCheck() const override;
    bool HasDisableCandidateEval() const override;
    bool HasDelayAppLoad() const override;
    bool HasInstallInfo() const override;
    bool HasEnvOverride() const override;
    bool HasShowResolvedDos() const override;
    bool HasRemoveEnvOverride() const override;
    bool HasSetEnvironment() const override;
    bool HasGetEnvironment() const override;
    bool HasClearEnvironment() const override;
    bool HasRuntimeVersion() const override;
    bool HasClearPermissionsCache() const override;
    bool AreArgumentsValid() const override;
    bool HasEnvironmentCommand() const override;
    std::optional<std::string> GetUserRequestUri() const override;
    std::stringstream GetHelpText() const override;
    std::wstring GetCommandLine() const override;
    const std::vector<std::wstring>& GetArgv() const override;
    std::optional<Base::FilePath> GetRuntimesDir() const override;
    std::wstring GetChildProcessSwitch() const override;
    std::wstring MakeShortcutToOriginalInstallSwitch(const std::wstring& fallback) const override;
    std::wstring MakeSessionIdSwitch(const std::wstring& sessionId) const override;

    // Switch names without "--", kept for the life of the process.
    static const std::wstring& ConfigSwitch();
    static const std::wstring& WaitForParentSwitch();
    static const std::wstring& RemoveAppSwitch();
    static const std::wstring& HelpSwitch();
    static const std::wstring& DoNotLaunchSwitch();
    static const std::wstring& DisableAutoUpdatesSwitch();
    static const std::wstring& SupportEmailSwitch();
    static const std::wstring& ForceAutoUpdateSwitch();
    static const std::wstring& QelFallbackUrlTestSwitch();
    static const std::wstring& DelayAppLoadSwitch();
    static std::wstring RemoveEnvOverrideSwitch();
    static std::wstring ShowResolvedDosSwitch();
    static const std::wstring& SystemStartupSwitch();
    static const std::wstring& DiagnosticsSwitch();
    static const std::wstring& SessionIdSwitch();
    static const std::wstring& ParentSourceSwitch();

private:
    void DeclareSwitches();
    bool ParseTokens(const std::vector<std::wstring>& tokens);
    void FinishParse();
    void ApplyParentSourceSwitch();
    bool Has(const char* name) const;
    std::wstring GetText(const char* name) const;
    int GetInteger(const char* name) const;

    boost::program_options::variables_map m_variablesMap;
    boost::program_options::options_description m_allOptions;
    boost::program_options::options_description m_visibleOptions;
    boost::program_options::options_description m_hiddenOptions;
    bool m_parsed = false;
    std::wstring m_commandLine;
    std::wstring m_rawCommandLine;
    std::vector<std::wstring> m_argv;
    std::wstring m_parentSource;

    static CommandLineInfo* m_cmdInstance;
};

// "CommandLineInfo[" + the raw command line + "]".
std::wostream& operator<<(std::wostream& out, const CommandLineInfo& info);

std::uint64_t MegabytesToBytes(std::uint64_t megabytes);
