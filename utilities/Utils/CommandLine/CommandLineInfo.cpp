/*
 * Parses a command line with boost::program_options and answers questions about it. Both
 * constructors take the same path: declare the switches from two tables, obtain the tokens, store
 * them in m_variablesMap through ParseTokens, and let FinishParse tidy the map. A parse failure is
 * not thrown but kept in m_parsed, and switches stored before it stay readable. The accessors look
 * names up in the map, Has for presence and Get for the typed value, so most Get calls need a Has
 * check first. Init sets the shared instance that Get returns.
 */
#include "Utils/CommandLine/CommandLineInfo.h"

#include <ostream>

#include <boost/any.hpp>
#include <boost/tokenizer.hpp>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/QelHelpers.h"
#include "Utils/CustomSchemeUrl.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"
#include "Utils/Process/ProcessUtils.h"

namespace po = boost::program_options;

namespace {

// One row of the switch tables. The kind fixes the type stored in the map: an empty std::string
// for Flag, bool for OnOff, std::wstring for Text and int for Integer. The accessor of a switch
// must read that same type, so a change of kind means a change of accessor.
struct SwitchSpec {
    enum class Kind { Flag, OnOff, Text, Integer };
    const char* name;
    Kind kind;
    const char* description;
};

using Kind = SwitchSpec::Kind;

// Listed by GetHelpText in this order, with these descriptions.
const SwitchSpec kShownSwitches[] = {
    {"config", Kind::Text, "Install/Start an application using a remote configuration in the Corvane Desktop"},
    {"diagnostics", Kind::Flag, "Enable diagnostics"},
    {"do-not-launch", Kind::Flag, "Install the app without launching it"},
    {"health-check", Kind::Flag, "Run the QEL in health check mode"},
    {"help", Kind::Flag, "Display help information on command line arguments"},
    {"name", Kind::Text, "Install/Start an application using the name of an app from the App Directory"},
    {"no-ui", Kind::Flag, "Run the QEL without progress and error dialogs"},
    {"only-self-install", Kind::Flag, "QEL will only copy itself to a global install directory if set"},
    {"remove-app", Kind::Flag, "Remove an application from the system"},
    {"runtime-arguments", Kind::Text, "Add/Replace runtime arguments used to launch the app config with"},
    {"support-email", Kind::Text, "Support email to customize error messages"},
    {"version", Kind::Flag, "Display the QEL version"},
    {"runtime-health-check", Kind::Text, "Perform runtime health check"},
    {"process-architecture", Kind::Flag, "Display the QEL architecture"},
    {"install-application", Kind::Text, "path to the application QEL should install"},
};

// Parsed exactly like the shown switches but left out of the help text.
const SwitchSpec kHiddenSwitches[] = {
    {"app-directory-url", Kind::Text, "Set the app directory url"},
    {"analytics-heartbeat-interval-sec", Kind::Integer, "Set the analytics heartbeat interval in seconds"},
    {"debug-mode", Kind::Flag, "Writes more logs"},
    {"delay-app-load", Kind::Integer, "Delays app launch during system startup"},
    {"disable-candidate-eval", Kind::Flag, "Disable health checking of new QEL versions"},
    {"disable-self-install", Kind::Flag, "Disable self install"},
    {"request", Kind::Text, "Internal Use"},
    {"disable-auto-updates", Kind::Flag, "Disable auto-update of the QEL"},
    {"env", Kind::Flag,
        "Show the current environment - Production defaults to production URLs for services, Alpha defaults to "
        "staging URLs"},
    {"force-auto-update", Kind::OnOff, "Force program update no matter of what"},
    {"qel-fallback-url-test", Kind::OnOff, "Will enter qelFallbackUrl path."},
    {"install-info", Kind::Text, "Pass install info as JSON payload"},
    {"testing-enabled", Kind::Flag, "Testing is in progress"},
    {"log-file-format", Kind::Text, "Set the format of each line in the log"},
    {"max-app-log-file-size-mb", Kind::Integer, "Set the max app log file size in MB"},
    {"max-app-log-files", Kind::Integer, "Set the max number of app log files"},
    {"manifest-changed-interval-sec", Kind::Integer, "Sets the manifest changed interval in seconds"},
    {"parent-source", Kind::Text, "Internal Use"},
    {"system-startup", Kind::Flag, "Internal Use"},
    {"runtime-cache-snapshot", Kind::Flag, "Use Runtime Snapshot"},
    {"session-id", Kind::Text, "Manually sets QEL session ID if provided"},
    {"shortcut-to-original-install", Kind::Text,
        "Make shortcuts point to original location of the QEL's install, not the self-installed location"},
    {"wait-for-parent", Kind::Integer, "Internal Use"},
    {"env-override", Kind::Text, "Set url for overriding Corvane System Applications configuration"},
    {"show-resolved-dos", Kind::Flag, "Shows Desktop Owner Settings with any overrides applied"},
    {"remove-env-override", Kind::Flag, "Clears any Corvane System Applications override url"},
    {"set-environment", Kind::Text, "Sets which Corvane System Application environment to use"},
    {"get-environment", Kind::Flag, "Shows which Corvane System Application environment is in use"},
    {"clear-environment", Kind::Flag, "Clears configured Corvane System Application environment, if any is configured"},
    {"runtime-version", Kind::Text, "Set the runtime version to use. Overrides app config and DOS"},
    {"clear-permissions-cache", Kind::Flag,
        "Clear cached security permissions, trigger Review Security Permissions again"},
    {"runtimes-dir", Kind::Text, "Sets directory where QEL keeps runtimes"},
    {"user-request-uri", Kind::Text, "Value of the user request URI from a custom protocol launch"},
};

void AddSwitch(po::options_description& group, const SwitchSpec& spec)
{
    switch (spec.kind) {
    case Kind::Flag:
        // A value-less option stores an empty narrow text.
        group.add_options()(spec.name, spec.description);
        break;
    case Kind::OnOff:
        // bool_switch has a default of false, so the switch has a value even when it is not on the
        // command line.
        group.add_options()(spec.name, po::bool_switch(), spec.description);
        break;
    case Kind::Text:
        // Kept as wide text, which GetText reads back with as<std::wstring>().
        group.add_options()(spec.name, po::wvalue<std::wstring>(), spec.description);
        break;
    case Kind::Integer:
        group.add_options()(spec.name, po::value<int>(), spec.description);
        break;
    }
}

// Long switches only, any letter case, no abbreviations.
constexpr int kParseStyle = (po::command_line_style::unix_style & ~po::command_line_style::allow_guessing) |
    po::command_line_style::long_case_insensitive;

}  // namespace

// Owns the shared instance as a raw pointer; it is null until Init or ReplaceForTesting sets it.
CommandLineInfo* CommandLineInfo::m_cmdInstance = nullptr;

// Must run before the first Get, which asserts that an instance exists.
void CommandLineInfo::Init(const Base::CommandLine& commandLine, const std::wstring& parentSource)
{
    m_cmdInstance = new CommandLineInfo(commandLine, parentSource);
}

CommandLineInfo* CommandLineInfo::Get()
{
    QEL_ASSERT(m_cmdInstance);
    return m_cmdInstance;
}

// Swaps ownership: the new instance is released into the shared pointer and the former one goes to
// the caller, who can pass it back later to restore it. If the result is dropped, the former
// instance is destroyed, and pointers obtained from Get before the swap are no longer valid.
std::unique_ptr<CommandLineInfo> CommandLineInfo::ReplaceForTesting(std::unique_ptr<CommandLineInfo> commandLine)
{
    std::unique_ptr<CommandLineInfo> previous(m_cmdInstance);
    m_cmdInstance = commandLine.release();
    return previous;
}

// Parses one text that holds the arguments only; no token is skipped as a program name, and m_argv
// stays empty.
CommandLineInfo::CommandLineInfo(const std::wstring& commandLine, const std::wstring& parentSource)
    : m_commandLine(commandLine), m_rawCommandLine(commandLine), m_parentSource(parentSource)
{
    DeclareSwitches();
    // Curly quotes, as word processors insert them, become straight double quotes, because the
    // splitter groups words only by straight ones. m_rawCommandLine keeps the text as it was
    // given.
    for (wchar_t& c : m_commandLine) {
        if (c == L'\u2018' || c == L'\u2019' || c == L'\u201C' || c == L'\u201D')
            c = L'"';
    }
    m_parsed = ReadCommandLineArguments();
    FinishParse();
}

// Parses arguments that are already split, so no quote or escape handling is applied to them
// again.
CommandLineInfo::CommandLineInfo(const Base::CommandLine& commandLine, const std::wstring& parentSource)
    : m_argv(commandLine.AsTokens(Base::CommandLine::WithBinary::Yes)), m_parentSource(parentSource)
{
    // The text form leaves the binary out, unlike m_argv, so it is empty when there are no
    // arguments; IsEmpty relies on that.
    m_commandLine = commandLine.AsString(Base::CommandLine::WithBinary::No, false);
    m_rawCommandLine = m_commandLine;
    DeclareSwitches();
    // The pointers refer to the strings inside m_argv, which must not change while they are in
    // use.
    std::vector<const wchar_t*> argv;
    for (const std::wstring& token : m_argv)
        argv.push_back(token.c_str());
    m_parsed = ParseArgv(static_cast<int>(argv.size()), argv.data());
    FinishParse();
}

// Has to run before parsing: the parser skips names it does not know, so an undeclared switch
// would be lost without an error.
void CommandLineInfo::DeclareSwitches()
{
    for (const SwitchSpec& spec : kShownSwitches)
        AddSwitch(m_visibleOptions, spec);
    for (const SwitchSpec& spec : kHiddenSwitches)
        AddSwitch(m_hiddenOptions, spec);
    // add copies the options a group holds at that moment, so both groups must be filled first.
    m_allOptions.add(m_visibleOptions).add(m_hiddenOptions);
}

// Splits m_commandLine into tokens and hands them to ParseTokens; the result becomes m_parsed.
bool CommandLineInfo::ReadCommandLineArguments()
{
    // Edited as a copy, so that GetCommandLine still returns the text with its empty values.
    std::wstring text = m_commandLine;
    Utils::Common::QelHelpers::EraseAll(text, L"=\"\"");
    std::vector<std::wstring> tokens;
    try {
        // Splits at spaces and tabs outside quotes of either kind: --name="My App" becomes the
        // single token --name=My App. A backslash must be followed by a quote, a separator,
        // another backslash or n; anything else, as in C:\Apps, throws escaped_list_error, while
        // C:\\Apps yields C:\Apps.
        tokens = po::split_unix(text, L" \t", L"'\"", L"\\");
    } catch (const boost::escaped_list_error& error) {
        QEL_LOG(WARNING, "GENERAL") << "Error parsing the command line "
                                    << "Unable to parse the command line: " << error.what();
        return false;
    }
    return ParseTokens(tokens);
}

// Expects the binary at argv[0] and skips it; with no entries at all there is nothing to skip, and
// the parse counts as failed.
bool CommandLineInfo::ParseArgv(int argc, const wchar_t* const* argv)
{
    if (argc == 0)
        return false;
    return ParseTokens(std::vector<std::wstring>(argv + 1, argv + argc));
}

// The common end of both parse paths. Returns false instead of throwing, for example on a number
// that cannot be read or on a switch given twice; values stored before the failure remain in the
// map.
bool CommandLineInfo::ParseTokens(const std::vector<std::wstring>& tokens)
{
    try {
        // Unknown switches are tolerated: run() marks them as unregistered and store() passes over
        // them, as it does over words that belong to no switch.
        po::wparsed_options parsed =
            po::wcommand_line_parser(tokens).options(m_allOptions).style(kParseStyle).allow_unregistered().run();
        po::store(parsed, m_variablesMap);
        po::notify(m_variablesMap);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Brings the map into the state the accessors count on, after a good parse as well as a failed
// one: an entry that is present has a value, and both on/off switches are present. With
// "--name=App --wait-for-parent=abc" the name is stored, the number fails, and its empty entry is
// removed, so HasWaitForParent returns false and GetName still works.
void CommandLineInfo::FinishParse()
{
    // Bounded as it enters, before an application appends its own switches.
    const auto runtimeArguments = m_variablesMap.find("runtime-arguments");
    // A failed store can leave an entry without a value, on which the any_cast below would throw.
    // The cast yields a reference, so the text is changed inside the map itself.
    if (runtimeArguments != m_variablesMap.end() && !runtimeArguments->second.empty()) {
        Utils::Process::BoundArgumentsText(&boost::any_cast<std::wstring&>(runtimeArguments->second.value()));
    }
    // Only a complete parse may set the parent source; after a failure the constructor's value
    // stands.
    if (m_parsed) {
        ApplyParentSourceSwitch();
        return;
    }
    // A store that failed leaves its switch in the map without a value, and
    // the library stores the on/off defaults only after the last switch:
    // drop the one and store the others, whatever failed.
    std::erase_if(m_variablesMap, [](const auto& entry) { return entry.second.empty(); });
    // emplace does not replace an existing entry, so an on/off switch that was stored before the
    // failure keeps its true.
    auto storeOnOffDefaults = [this](const auto& table) {
        for (const SwitchSpec& spec : table) {
            if (spec.kind == Kind::OnOff)
                m_variablesMap.emplace(spec.name, po::variable_value(boost::any(false), true));
        }
    };
    storeOnOffDefaults(kShownSwitches);
    storeOnOffDefaults(kHiddenSwitches);
}

// The source passed to the constructor takes precedence; the switch only fills in for an empty
// one.
void CommandLineInfo::ApplyParentSourceSwitch()
{
    if (m_parentSource.empty() && Has("parent-source"))
        m_parentSource = GetText("parent-source");
}

// Looks for the exact spelling used in the tables; ignoring letter case is left to the parser.
bool CommandLineInfo::Has(const char* name) const
{
    return m_variablesMap.count(name) != 0;
}

// Call it only for a Text switch that is present: an absent name gives an empty value, and as<>
// then throws boost::bad_any_cast.
std::wstring CommandLineInfo::GetText(const char* name) const
{
    return m_variablesMap[name].as<std::wstring>();
}

// The same condition as for GetText, here for Integer switches.
int CommandLineInfo::GetInteger(const char* name) const
{
    return m_variablesMap[name].as<int>();
}

// Text that is not a JSON dictionary is logged and gives an empty dictionary, so the caller cannot
// tell it from an empty payload.
const Base::QelValue::Dict CommandLineInfo::ParseJsonPayload(const std::wstring& text)
{
    util::ValueOrError<Base::QelValue::Dict> parsed = Base::ParseJsonDict(text);
    if (!parsed.has_value()) {
        QEL_LOG(ERROR, "VERBOSE") << "Unable to parse JSON payload: " << parsed.get_error();
        return {};
    }
    return parsed.get_value();
}

// Writes each map entry under its switch name, with a JSON type that follows the stored type.
// "--name=App --no-ui --max-app-log-files=5" gives "App", true and 5, plus false for both on/off
// switches, which are in the map even when not given.
Base::QelValue::Dict CommandLineInfo::ConvertCommandlineToJson() const
{
    Base::QelValue::Dict json;
    for (const auto& [name, stored] : m_variablesMap) {
        const std::wstring key = UTF8ToWide(name);
        const boost::any& value = stored.value();
        // The pointer form of any_cast returns null on a different type instead of throwing, so
        // the chain can try one type after another.
        if (const std::wstring* text = boost::any_cast<std::wstring>(&value))
            json.Set(key, *text);
        else if (const int* number = boost::any_cast<int>(&value))
            json.Set(key, *number);
        else if (boost::any_cast<std::string>(&value))
            json.Set(key, true);
        else if (const bool* flag = boost::any_cast<bool>(&value))
            json.Set(key, *flag);
    }
    QEL_LOG(DEBUG, "INFO") << "commandLineJson: \n" << json;
    return json;
}

// Each switch takes a line with its name, an indented line with its description and a blank line.
std::stringstream CommandLineInfo::GetHelpText() const
{
    std::stringstream help;
    for (const auto& option : m_visibleOptions.options())
        help << "--" << option->long_name() << "\n\t" << option->description() << "\n\n";
    return help;
}

// This and the following getters built on GetText or GetInteger throw when their switch is absent;
// call the matching Has accessor first.
std::wstring CommandLineInfo::GetConfig() const
{
    return GetText("config");
}
std::wstring CommandLineInfo::GetName() const
{
    return GetText("name");
}
std::wstring CommandLineInfo::GetSupportEmail() const
{
    return GetText("support-email");
}
std::wstring CommandLineInfo::GetAppDirectoryUrl() const
{
    return GetText("app-directory-url");
}
std::wstring CommandLineInfo::GetLogFileFormat() const
{
    return GetText("log-file-format");
}
std::wstring CommandLineInfo::GetShortcutToOriginalInstall() const
{
    return GetText("shortcut-to-original-install");
}
std::wstring CommandLineInfo::GetSessionId() const
{
    return GetText("session-id");
}
int CommandLineInfo::GetManifestChangedIntervalSec() const
{
    return GetInteger("manifest-changed-interval-sec");
}
int CommandLineInfo::GetAnalyticsHeartbeatIntervalSec() const
{
    return GetInteger("analytics-heartbeat-interval-sec");
}
int CommandLineInfo::GetMaxAppLogFileSizeMb() const
{
    return GetInteger("max-app-log-file-size-mb");
}
int CommandLineInfo::GetMaxAppLogFiles() const
{
    return GetInteger("max-app-log-files");
}
int CommandLineInfo::GetDelayAppLoad() const
{
    return GetInteger("delay-app-load");
}
// Needs the switch to be present, but a payload that cannot be parsed only gives an empty
// dictionary.
Base::QelValue::Dict CommandLineInfo::GetInstallInfo() const
{
    return ParseJsonPayload(GetText("install-info"));
}
std::wstring CommandLineInfo::GetEnvOverride() const
{
    return GetText("env-override");
}
std::wstring CommandLineInfo::GetSetEnvironment() const
{
    return GetText("set-environment");
}
std::wstring CommandLineInfo::GetRuntimeVersion() const
{
    return GetText("runtime-version");
}
int CommandLineInfo::GetWaitForParent() const
{
    return GetInteger("wait-for-parent");
}
std::wstring CommandLineInfo::GetRuntimeArguments() const
{
    return GetText("runtime-arguments");
}
std::wstring CommandLineInfo::GetRawCommandLine() const
{
    return m_rawCommandLine;
}
// Differs from GetRawCommandLine only when the text constructor replaced curly quotes.
std::wstring CommandLineInfo::GetCommandLine() const
{
    return m_commandLine;
}
// Starts with the binary when built from a Base::CommandLine and is empty when built from a text.
// The reference is valid as long as this object.
const std::vector<std::wstring>& CommandLineInfo::GetArgv() const
{
    return m_argv;
}
// Tests the text and not the map, which holds the on/off defaults even when no argument was given.
bool CommandLineInfo::IsEmpty() const
{
    return m_rawCommandLine.empty();
}

// An absent switch and a version that is not valid give the same empty result, so
// AreArgumentsValid does not accept the switch for its mere presence.
std::optional<Version> CommandLineInfo::GetRuntimeHealthCheckVersion() const
{
    if (!Has("runtime-health-check"))
        return std::nullopt;
    Version version(GetText("runtime-health-check"));
    if (!version.IsValid())
        return std::nullopt;
    return version;
}

// Takes the first source that applies: the constructor's value or the parent-source switch, then
// the protocol of the config URL if it passes ContainsCvnText, and last the launcher name.
std::wstring CommandLineInfo::GetParentSource() const
{
    if (!m_parentSource.empty())
        return m_parentSource;
    if (HasConfig()) {
        std::wstring protocol = GetProtocolNameForUrl(GetConfig());
        if (Utils::Network::ContainsCvnText(protocol))
            return protocol;
    }
    return FileSystem().GetLauncherName();
}

// The Has accessors from here on report presence only and do not check the value.
bool CommandLineInfo::HasConfig() const
{
    return Has("config");
}
bool CommandLineInfo::HasName() const
{
    return Has("name");
}
bool CommandLineInfo::HasRemoveApp() const
{
    return Has("remove-app");
}
bool CommandLineInfo::HasNoUi() const
{
    return Has("no-ui");
}
bool CommandLineInfo::HasRequest() const
{
    return Has("request");
}
bool CommandLineInfo::HasWaitForParent() const
{
    return Has("wait-for-parent");
}
bool CommandLineInfo::HasDoNotLaunch() const
{
    return Has("do-not-launch");
}
bool CommandLineInfo::HasDisableAutoUpdates() const
{
    return Has("disable-auto-updates");
}
// Needs no Has check, since a good parse and FinishParse both leave a value in the map; false
// means the switch was not given. GetQelFallbackUrlTest works the same way.
bool CommandLineInfo::GetForceAutoUpdate() const
{
    return m_variablesMap["force-auto-update"].as<bool>();
}
bool CommandLineInfo::GetQelFallbackUrlTest() const
{
    return m_variablesMap["qel-fallback-url-test"].as<bool>();
}
bool CommandLineInfo::HasHelp() const
{
    return Has("help");
}
bool CommandLineInfo::HasVersion() const
{
    return Has("version");
}
bool CommandLineInfo::HasProcessArchitecture() const
{
    return Has("process-architecture");
}
bool CommandLineInfo::HasEnv() const
{
    return Has("env");
}
bool CommandLineInfo::HasSupportEmail() const
{
    return Has("support-email");
}
bool CommandLineInfo::HasRuntimeArguments() const
{
    return Has("runtime-arguments");
}
bool CommandLineInfo::HasTestingEnabled() const
{
    return Has("testing-enabled");
}
bool CommandLineInfo::HasSystemStartup() const
{
    return Has("system-startup");
}
bool CommandLineInfo::HasOnlySelfInstall() const
{
    return Has("only-self-install");
}
bool CommandLineInfo::HasDiagnostics() const
{
    return Has("diagnostics");
}
bool CommandLineInfo::HasDisableSelfInstall() const
{
    return Has("disable-self-install");
}
bool CommandLineInfo::HasAppDirectoryUrl() const
{
    return Has("app-directory-url");
}
bool CommandLineInfo::HasLogFileFormat() const
{
    return Has("log-file-format");
}
bool CommandLineInfo::HasManifestChangedIntervalSec() const
{
    return Has("manifest-changed-interval-sec");
}
bool CommandLineInfo::HasAnalyticsHeartbeatIntervalSec() const
{
    return Has("analytics-heartbeat-interval-sec");
}
bool CommandLineInfo::HasMaxAppLogFileSizeMb() const
{
    return Has("max-app-log-file-size-mb");
}
bool CommandLineInfo::HasMaxAppLogFiles() const
{
    return Has("max-app-log-files");
}
bool CommandLineInfo::HasRuntimeCacheSnapshot() const
{
    return Has("runtime-cache-snapshot");
}
bool CommandLineInfo::HasShortcutToOriginalInstall() const
{
    return Has("shortcut-to-original-install");
}
bool CommandLineInfo::HasSessionId() const
{
    return Has("session-id");
}
bool CommandLineInfo::HasDebugMode() const
{
    return Has("debug-mode");
}
bool CommandLineInfo::HasHealthCheck() const
{
    return Has("health-check");
}
bool CommandLineInfo::HasDisableCandidateEval() const
{
    return Has("disable-candidate-eval");
}
bool CommandLineInfo::HasDelayAppLoad() const
{
    return Has("delay-app-load");
}
bool CommandLineInfo::HasInstallInfo() const
{
    return Has("install-info");
}
bool CommandLineInfo::HasEnvOverride() const
{
    return Has("env-override");
}
bool CommandLineInfo::HasShowResolvedDos() const
{
    return Has("show-resolved-dos");
}
bool CommandLineInfo::HasRemoveEnvOverride() const
{
    return Has("remove-env-override");
}
bool CommandLineInfo::HasSetEnvironment() const
{
    return Has("set-environment");
}
bool CommandLineInfo::HasGetEnvironment() const
{
    return Has("get-environment");
}
bool CommandLineInfo::HasClearEnvironment() const
{
    return Has("clear-environment");
}
bool CommandLineInfo::HasRuntimeVersion() const
{
    return Has("runtime-version");
}
bool CommandLineInfo::HasClearPermissionsCache() const
{
    return Has("clear-permissions-cache");
}

// Decides whether the arguments ask for something that can be done. An empty command line
// qualifies, while --no-ui alone does not, as it only modifies another request.
bool CommandLineInfo::AreArgumentsValid() const
{
    const bool environmentCommand = HasEnvironmentCommand();
    if (m_parsed &&
        (IsEmpty() || HasConfig() || HasName() || HasOnlySelfInstall() || HasHelp() || HasVersion() || HasEnv() ||
            HasHealthCheck() || environmentCommand || GetRuntimeHealthCheckVersion().has_value() ||
            HasProcessArchitecture()))
        return true;
    // Accepted even after a failed parse, provided the switch was stored before the failure:
    // "--install-application=x --wait-for-parent=abc" returns true.
    return Has("install-application");
}

// One of these six switches is enough for AreArgumentsValid, without --config or --name.
bool CommandLineInfo::HasEnvironmentCommand() const
{
    return HasEnvOverride() || HasShowResolvedDos() || HasRemoveEnvOverride() || HasGetEnvironment() ||
        HasSetEnvironment() || HasClearEnvironment();
}

std::optional<std::string> CommandLineInfo::GetUserRequestUri() const
{
    if (!Has("user-request-uri"))
        return std::nullopt;
    return WideToUTF8(GetText("user-request-uri"));
}

// Empty both when the switch is absent and when its variables cannot be expanded; only the second
// case is logged.
std::optional<Base::FilePath> CommandLineInfo::GetRuntimesDir() const
{
    if (!Has("runtimes-dir"))
        return std::nullopt;
    std::wstring folder = GetText("runtimes-dir");
    // Expands in place, so folder holds the final path afterwards.
    if (!Utils::Environment::ExpandEnvironmentVariables(&folder, Utils::Environment::Variables::All)) {
        QEL_LOG(ERROR, "VERBOSE") << "CommandLineInfo::GetRuntimesDir: "
                                  << "failed to expand environment variables";
        return std::nullopt;
    }
    return Base::FilePath::FromWide(folder);
}

std::wstring CommandLineInfo::GetChildProcessSwitch() const
{
    return std::wstring();
}

// Passes on the value this process was given and uses the fallback only when there was none. The
// quotes keep a path with spaces, such as /opt/My App, in one token when the line is split again.
std::wstring CommandLineInfo::MakeShortcutToOriginalInstallSwitch(const std::wstring& fallback) const
{
    const std::wstring value = HasShortcutToOriginalInstall() ? GetShortcutToOriginalInstall() : fallback;
    return L"--shortcut-to-original-install=\"" + value + L"\"";
}

// "abc" gives --session-id=abc. The id is written without quotes, so it must not contain white
// space.
std::wstring CommandLineInfo::MakeSessionIdSwitch(const std::wstring& sessionId) const
{
    return L"--" + SessionIdSwitch() + L"=" + sessionId;
}

// Defines an accessor whose string is built on the first call and then lives until the program
// ends, so the returned reference can be kept. The names carry no leading dashes; whoever builds a
// switch adds them, as MakeSessionIdSwitch does.
#define QEL_SWITCH_NAME(accessor, text)                                                                                \
    const std::wstring& CommandLineInfo::accessor()                                                                    \
    {                                                                                                                  \
        static const std::wstring name(text);                                                                          \
        return name;                                                                                                   \
    }

// Each text has to match a name in the switch tables; a command line built with a different one
// would parse without an error, and the switch would be ignored.
QEL_SWITCH_NAME(ConfigSwitch, L"config")
QEL_SWITCH_NAME(WaitForParentSwitch, L"wait-for-parent")
QEL_SWITCH_NAME(RemoveAppSwitch, L"remove-app")
QEL_SWITCH_NAME(HelpSwitch, L"help")
QEL_SWITCH_NAME(DoNotLaunchSwitch, L"do-not-launch")
QEL_SWITCH_NAME(DisableAutoUpdatesSwitch, L"disable-auto-updates")
QEL_SWITCH_NAME(SupportEmailSwitch, L"support-email")
QEL_SWITCH_NAME(ForceAutoUpdateSwitch, L"force-auto-update")
QEL_SWITCH_NAME(QelFallbackUrlTestSwitch, L"qel-fallback-url-test")
QEL_SWITCH_NAME(DelayAppLoadSwitch, L"delay-app-load")
QEL_SWITCH_NAME(SystemStartupSwitch, L"system-startup")
QEL_SWITCH_NAME(DiagnosticsSwitch, L"diagnostics")
QEL_SWITCH_NAME(SessionIdSwitch, L"session-id")
QEL_SWITCH_NAME(ParentSourceSwitch, L"parent-source")

#undef QEL_SWITCH_NAME

std::wstring CommandLineInfo::RemoveEnvOverrideSwitch()
{
    return L"remove-env-override";
}

// Returned by value, as is the name above it, and likewise without dashes.
std::wstring CommandLineInfo::ShowResolvedDosSwitch()
{
    return L"show-resolved-dos";
}

// Prints the text as it was received, before any quotes were replaced.
std::wostream& operator<<(std::wostream& out, const CommandLineInfo& info)
{
    return out << L"CommandLineInfo[" << info.GetRawCommandLine() << L"]";
}

// A megabyte is 2^20 bytes here: 5 gives 5242880. The result fits for inputs below 2^44; from
// there on the high bits are shifted out.
std::uint64_t MegabytesToBytes(std::uint64_t megabytes)
{
    return megabytes << 20;
}
