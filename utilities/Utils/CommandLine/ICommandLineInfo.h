/*
 * Separates the questions code may ask about a command line from the parser that answers them,
 * which is CommandLineInfo. As a rule a Has... operation tells whether a switch was given and the
 * matching Get... returns its value. Operations that return an optional need no question first,
 * since an absent switch gives an empty result. The rest describe the command line as a whole,
 * check that it can be acted on, or build switch text.
 */
#pragma once

// Read-only questions about one parsed command line. An instance never
// changes once built, so any thread may ask it.
//
// The Get... operation of a text or integer switch throws
// boost::bad_any_cast when the switch was not given: ask the matching Has...
// first.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"

class ICommandLineInfo {
public:
    // Virtual so that deleting through this interface runs the destructor of the implementing
    // class.
    virtual ~ICommandLineInfo() = default;

    virtual std::wstring GetConfig() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual std::wstring GetSupportEmail() const = 0;
    virtual std::wstring GetAppDirectoryUrl() const = 0;
    virtual std::wstring GetLogFileFormat() const = 0;
    virtual std::wstring GetShortcutToOriginalInstall() const = 0;
    virtual std::wstring GetSessionId() const = 0;
    virtual int GetManifestChangedIntervalSec() const = 0;
    virtual int GetAnalyticsHeartbeatIntervalSec() const = 0;
    virtual int GetMaxAppLogFileSizeMb() const = 0;
    virtual int GetMaxAppLogFiles() const = 0;
    virtual int GetDelayAppLoad() const = 0;
    // A value that is not a JSON object gives an empty dictionary; only an absent switch throws.
    virtual Base::QelValue::Dict GetInstallInfo() const = 0;
    virtual std::wstring GetEnvOverride() const = 0;
    virtual std::wstring GetSetEnvironment() const = 0;
    virtual std::wstring GetRuntimeVersion() const = 0;
    virtual std::optional<Version> GetRuntimeHealthCheckVersion() const = 0;
    // Does not throw without the switch. A source passed in by the creator comes before
    // --parent-source, and the text is empty when nothing names a source.
    virtual std::wstring GetParentSource() const = 0;
    virtual int GetWaitForParent() const = 0;
    // Empty when the given text was over the length limit, although HasRuntimeArguments still
    // answers true.
    virtual std::wstring GetRuntimeArguments() const = 0;
    virtual std::wstring GetRawCommandLine() const = 0;
    // A program path alone counts as empty; a text of blanks does not.
    virtual bool IsEmpty() const = 0;
    virtual Base::QelValue::Dict ConvertCommandlineToJson() const = 0;
    virtual bool HasConfig() const = 0;
    virtual bool HasName() const = 0;
    virtual bool HasRemoveApp() const = 0;
    virtual bool HasNoUi() const = 0;
    virtual bool HasRequest() const = 0;
    virtual bool HasWaitForParent() const = 0;
    virtual bool HasDoNotLaunch() const = 0;
    virtual bool HasDisableAutoUpdates() const = 0;
    // Named Get... but needs no Has... first: this and GetQelFallbackUrlTest answer false when the
    // switch is absent, even after a failed parse.
    virtual bool GetForceAutoUpdate() const = 0;
    virtual bool GetQelFallbackUrlTest() const = 0;
    virtual bool HasHelp() const = 0;
    virtual bool HasVersion() const = 0;
    virtual bool HasProcessArchitecture() const = 0;
    virtual bool HasEnv() const = 0;
    virtual bool HasSupportEmail() const = 0;
    virtual bool HasRuntimeArguments() const = 0;
    virtual bool HasTestingEnabled() const = 0;
    virtual bool HasSystemStartup() const = 0;
    virtual bool HasOnlySelfInstall() const = 0;
    virtual bool HasDiagnostics() const = 0;
    virtual bool HasDisableSelfInstall() const = 0;
    virtual bool HasAppDirectoryUrl() const = 0;
    virtual bool HasLogFileFormat() const = 0;
    virtual bool HasManifestChangedIntervalSec() const = 0;
    virtual bool HasAnalyticsHeartbeatIntervalSec() const = 0;
    virtual bool HasMaxAppLogFileSizeMb() const = 0;
    virtual bool HasMaxAppLogFiles() const = 0;
    virtual bool HasRuntimeCacheSnapshot() const = 0;
    virtual bool HasShortcutToOriginalInstall() const = 0;
    virtual bool HasSessionId() const = 0;
    virtual bool HasDebugMode() const = 0;
    virtual bool HasHealthCheck() const = 0;
    virtual bool HasDisableCandidateEval() const = 0;
    virtual bool HasDelayAppLoad() const = 0;
    virtual bool HasInstallInfo() const = 0;
    virtual bool HasEnvOverride() const = 0;
    virtual bool HasShowResolvedDos() const = 0;
    virtual bool HasRemoveEnvOverride() const = 0;
    virtual bool HasSetEnvironment() const = 0;
    virtual bool HasGetEnvironment() const = 0;
    virtual bool HasClearEnvironment() const = 0;
    virtual bool HasRuntimeVersion() const = 0;
    virtual bool HasClearPermissionsCache() const = 0;
    // Whether the command line names something the program can do.
    virtual bool AreArgumentsValid() const = 0;
    virtual bool HasEnvironmentCommand() const = 0;
    virtual std::optional<std::string> GetUserRequestUri() const = 0;
    // "--name\n\tdescription\n\n" for every switch shown to users.
    virtual std::stringstream GetHelpText() const = 0;
    // Differs from GetRawCommandLine where the text had curly quotes: here they are straight ones.
    virtual std::wstring GetCommandLine() const = 0;
    // Includes the program token at the front, which is not read as a switch even if it looks like
    // one.
    virtual const std::vector<std::wstring>& GetArgv() const = 0;
    // Empty when the switch is absent or its value cannot be expanded.
    virtual std::optional<Base::FilePath> GetRuntimesDir() const = 0;
    virtual std::wstring GetChildProcessSwitch() const = 0;
    // Uses the value of this command line's own switch if there is one and the fallback otherwise,
    // and puts it in quotes.
    virtual std::wstring MakeShortcutToOriginalInstallSwitch(const std::wstring& fallback) const = 0;
    // Adds no quotes: abc gives --session-id=abc.
    virtual std::wstring MakeSessionIdSwitch(const std::wstring& sessionId) const = 0;
};
