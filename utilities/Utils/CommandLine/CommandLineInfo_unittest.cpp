/*
 * Checks CommandLineInfo from the outside: each test builds instances from a token list or from
 * one text and asks them through their accessors. Two small builders supply the command lines, and
 * a table of all switches feeds the broadest test, which runs the same checks on both forms. The
 * other tests take up one rule each, such as name matching, failed parses, size limits, quoting,
 * parent source, help text and JSON output. Where a failure or an emptied value shows up in the
 * log, a TestLog is declared before the parse or the call that writes the record.
 */
#include "Utils/CommandLine/CommandLineInfo.h"

#include <cstdlib>
#include <functional>

#include <boost/algorithm/string/replace.hpp>
#include <boost/any.hpp>
#include <gtest/gtest.h>

#include "TestLog.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Process/ProcessUtils.h"

namespace {

// Puts a program path in front, because the token form skips its first token: {"--no-ui"} becomes
// two tokens and --no-ui is read as a switch. The list is taken by value, so the caller's own copy
// stays as it was. The parent source is passed empty, which lets --parent-source or the config
// address decide it.
CommandLineInfo FromTokens(std::vector<std::wstring> args)
{
    args.insert(args.begin(), L"/Applications/CorvaneQEL.app/Contents/MacOS/CorvaneQEL");
    return CommandLineInfo(Base::CommandLine::FromTokens(args), L"");
}

// Adds no program path: in the text form the very first word is already read as a switch.
CommandLineInfo FromText(const std::wstring& text)
{
    return CommandLineInfo(text, L"");
}

// Matches a part of a record, so a test can leave out the end of a message it does not care about.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// One switch of the table as given on a command line, with the check of its
// accessor.
struct SwitchCase {
    // A single token, with any value attached after "=". It goes into the token list unchanged and
    // into the text form with its quotes escaped.
    std::wstring token;
    // Runs once on the token form and once on the text form. Both hold every switch of the table,
    // so a check may read its value without asking first whether the switch was given.
    std::function<void(const CommandLineInfo&)> check;
};

// The switches share one command line, so a name may appear only once here: a second entry for the
// same switch would fail the whole parse. A new switch needs an entry and a higher count in the
// test below.
std::vector<SwitchCase> AllSwitches()
{
    using C = const CommandLineInfo&;
    return {
        {L"--config=https://example.test/app.json",
            [](C c) { EXPECT_EQ(c.GetConfig(), L"https://example.test/app.json"); }},
        {L"--diagnostics", [](C c) { EXPECT_TRUE(c.HasDiagnostics()); }},
        {L"--do-not-launch", [](C c) { EXPECT_TRUE(c.HasDoNotLaunch()); }},
        {L"--health-check", [](C c) { EXPECT_TRUE(c.HasHealthCheck()); }},
        {L"--help", [](C c) { EXPECT_TRUE(c.HasHelp()); }},
        {L"--name=Notes", [](C c) { EXPECT_EQ(c.GetName(), L"Notes"); }},
        {L"--no-ui", [](C c) { EXPECT_TRUE(c.HasNoUi()); }},
        {L"--only-self-install", [](C c) { EXPECT_TRUE(c.HasOnlySelfInstall()); }},
        {L"--remove-app", [](C c) { EXPECT_TRUE(c.HasRemoveApp()); }},
        {L"--runtime-arguments=--x", [](C c) { EXPECT_EQ(c.GetRuntimeArguments(), L"--x"); }},
        {L"--support-email=help@example.test", [](C c) { EXPECT_EQ(c.GetSupportEmail(), L"help@example.test"); }},
        {L"--version", [](C c) { EXPECT_TRUE(c.HasVersion()); }},
        {L"--runtime-health-check=30.1",
            [](C c) { EXPECT_EQ(c.GetRuntimeHealthCheckVersion()->ToString(), L"30.1.0.0"); }},
        {L"--process-architecture", [](C c) { EXPECT_TRUE(c.HasProcessArchitecture()); }},
        {L"--install-application=/tmp/App.app", [](C c) { EXPECT_TRUE(c.AreArgumentsValid()); }},
        {L"--app-directory-url=https://dir.test/",
            [](C c) { EXPECT_EQ(c.GetAppDirectoryUrl(), L"https://dir.test/"); }},
        {L"--analytics-heartbeat-interval-sec=7", [](C c) { EXPECT_EQ(c.GetAnalyticsHeartbeatIntervalSec(), 7); }},
        {L"--debug-mode", [](C c) { EXPECT_TRUE(c.HasDebugMode()); }},
        {L"--delay-app-load=3", [](C c) { EXPECT_EQ(c.GetDelayAppLoad(), 3); }},
        {L"--disable-candidate-eval", [](C c) { EXPECT_TRUE(c.HasDisableCandidateEval()); }},
        {L"--disable-self-install", [](C c) { EXPECT_TRUE(c.HasDisableSelfInstall()); }},
        {L"--request=r", [](C c) { EXPECT_TRUE(c.HasRequest()); }},
        {L"--disable-auto-updates", [](C c) { EXPECT_TRUE(c.HasDisableAutoUpdates()); }},
        {L"--env", [](C c) { EXPECT_TRUE(c.HasEnv()); }},
        {L"--force-auto-update", [](C c) { EXPECT_TRUE(c.GetForceAutoUpdate()); }},
        {L"--qel-fallback-url-test", [](C c) { EXPECT_TRUE(c.GetQelFallbackUrlTest()); }},
        {L"--install-info={\"a\":1}", [](C c) { EXPECT_EQ(c.GetInstallInfo().FindInt(L"a"), 1); }},
        {L"--testing-enabled", [](C c) { EXPECT_TRUE(c.HasTestingEnabled()); }},
        {L"--log-file-format=%msg", [](C c) { EXPECT_EQ(c.GetLogFileFormat(), L"%msg"); }},
        {L"--max-app-log-file-size-mb=12", [](C c) { EXPECT_EQ(c.GetMaxAppLogFileSizeMb(), 12); }},
        {L"--max-app-log-files=-3", [](C c) { EXPECT_EQ(c.GetMaxAppLogFiles(), -3); }},
        {L"--manifest-changed-interval-sec=60", [](C c) { EXPECT_EQ(c.GetManifestChangedIntervalSec(), 60); }},
        {L"--parent-source=tray", [](C c) { EXPECT_EQ(c.GetParentSource(), L"tray"); }},
        {L"--system-startup", [](C c) { EXPECT_TRUE(c.HasSystemStartup()); }},
        {L"--runtime-cache-snapshot", [](C c) { EXPECT_TRUE(c.HasRuntimeCacheSnapshot()); }},
        {L"--session-id=s1", [](C c) { EXPECT_EQ(c.GetSessionId(), L"s1"); }},
        {L"--shortcut-to-original-install=/opt/q", [](C c) { EXPECT_EQ(c.GetShortcutToOriginalInstall(), L"/opt/q"); }},
        {L"--wait-for-parent=4242", [](C c) { EXPECT_EQ(c.GetWaitForParent(), 4242); }},
        {L"--env-override=https://env.test/", [](C c) { EXPECT_EQ(c.GetEnvOverride(), L"https://env.test/"); }},
        {L"--show-resolved-dos", [](C c) { EXPECT_TRUE(c.HasShowResolvedDos()); }},
        {L"--remove-env-override", [](C c) { EXPECT_TRUE(c.HasRemoveEnvOverride()); }},
        {L"--set-environment=alpha", [](C c) { EXPECT_EQ(c.GetSetEnvironment(), L"alpha"); }},
        {L"--get-environment", [](C c) { EXPECT_TRUE(c.HasGetEnvironment()); }},
        {L"--clear-environment", [](C c) { EXPECT_TRUE(c.HasClearEnvironment()); }},
        {L"--runtime-version=30.0.0.1", [](C c) { EXPECT_EQ(c.GetRuntimeVersion(), L"30.0.0.1"); }},
        {L"--clear-permissions-cache", [](C c) { EXPECT_TRUE(c.HasClearPermissionsCache()); }},
        {L"--runtimes-dir=/var/r", [](C c) { EXPECT_EQ(c.GetRuntimesDir()->AsUTF8(), "/var/r"); }},
        {L"--user-request-uri=/x?y", [](C c) { EXPECT_EQ(c.GetUserRequestUri(), std::optional<std::string>("/x?y")); }},
    };
}

TEST(CommandLineInfoTest, EverySwitchParsesInTokenFormAndAsText)
{
    const std::vector<SwitchCase> cases = AllSwitches();
    // Pins the table size, so an entry dropped by mistake is noticed instead of silently leaving a
    // switch untested.
    EXPECT_EQ(cases.size(), 48u);
    std::vector<std::wstring> tokens;
    std::wstring text;
    for (const SwitchCase& c : cases) {
        tokens.push_back(c.token);
        // Quote characters in a text command line group, so a literal one
        // is escaped.
        text += (text.empty() ? L"" : L" ") + boost::replace_all_copy(c.token, L"\"", L"\\\"");
    }
    const CommandLineInfo tokenForm = FromTokens(tokens);
    const CommandLineInfo textForm = FromText(text);
    for (const SwitchCase& c : cases) {
        // Names the switch in a failure message, since the check itself runs inside a lambda of
        // the table.
        SCOPED_TRACE(WideToUTF8(c.token));
        c.check(tokenForm);
        c.check(textForm);
    }
    // The JSON form also lists the two on/off switches when they are not given, but both are in
    // the table, so the total is 48 and not 50.
    EXPECT_EQ(tokenForm.ConvertCommandlineToJson().size(), 48u);
}

TEST(CommandLineInfoTest, AbsentSwitchesAnswerFalseOrThrow)
{
    const CommandLineInfo info = FromTokens({});
    // The program path is still in the token list here; it does not count as content.
    EXPECT_TRUE(info.IsEmpty());
    EXPECT_TRUE(info.AreArgumentsValid());
    EXPECT_FALSE(info.HasConfig());
    EXPECT_FALSE(info.GetForceAutoUpdate());
    // Accessors that return an optional answer an absent switch with an empty one and do not
    // throw.
    EXPECT_FALSE(info.GetRuntimeHealthCheckVersion());
    EXPECT_FALSE(info.GetRuntimesDir());
    EXPECT_FALSE(info.GetUserRequestUri());
    // Text, integer and dictionary accessors throw alike when their switch is absent.
    EXPECT_THROW(info.GetConfig(), boost::bad_any_cast);
    EXPECT_THROW(info.GetMaxAppLogFiles(), boost::bad_any_cast);
    EXPECT_THROW(info.GetInstallInfo(), boost::bad_any_cast);
    // Only the on/off switches appear without being given, as false. An absent flag, text or
    // integer has no key at all.
    EXPECT_EQ(Base::WriteJson(info.ConvertCommandlineToJson()),
        L"{\"force-auto-update\":false,\"qel-fallback-url-test\":false}");
}

TEST(CommandLineInfoTest, NamesMatchInAnyCaseWithValueAdjacentOrNext)
{
    // The last list puts a single-dash word, an unknown switch with a value and a bare word in
    // front; none of them may fail the parse or swallow the --config that follows.
    for (const auto& tokens : std::vector<std::vector<std::wstring>>{{L"--CONFIG=u"}, {L"--Config=u"},
             {L"--config", L"u"}, {L"-c", L"--no-such-switch=1", L"word", L"--config=u"}}) {
        const CommandLineInfo info = FromTokens(tokens);
        EXPECT_EQ(info.GetConfig(), L"u");
    }
    // A longer name that merely begins with a known one is an unknown switch, not a match.
    EXPECT_FALSE(FromTokens({L"--configure=x"}).HasConfig());
    // A bare "--" ends the switches, so the --config after it is not stored.
    EXPECT_FALSE(FromTokens({L"--", L"--config=u"}).HasConfig());
}

TEST(CommandLineInfoTest, InvalidArgumentsFailTheParse)
{
    // In order: a value on a flag, a value on an on/off switch, text that is no number, 2 to the
    // power of 32 (too large for 32 bits), a missing value, and a repeat that differs only in
    // letter case.
    for (const auto& tokens : std::vector<std::vector<std::wstring>>{{L"--help=yes"}, {L"--force-auto-update=1"},
             {L"--max-app-log-files=abc"}, {L"--max-app-log-files=4294967296"}, {L"--config"},
             {L"--no-ui", L"--config=a", L"--CONFIG=b"}}) {
        const CommandLineInfo info = FromTokens(tokens);
        SCOPED_TRACE(WideToUTF8(tokens.back()));
        // In the repeat case --config=a has already been stored, yet the answer is still false: a
        // stored config does not make up for a failed parse.
        EXPECT_FALSE(info.AreArgumentsValid());
    }
    // Storing runs in command-line order: what came before the repeat stays.
    const CommandLineInfo repeated = FromTokens({L"--config=a", L"--config=b"});
    // The second value neither replaces the first nor removes it.
    EXPECT_EQ(repeated.GetConfig(), L"a");
    // ...and the install path counts even after a failed parse.
    EXPECT_TRUE(FromTokens({L"--install-application=/x", L"--max-app-log-files=abc"}).AreArgumentsValid());
}

// Whatever failed, the switch that failed is absent, the ones stored before
// it stay, and the on/off switches answer without throwing.
TEST(CommandLineInfoTest, FailedParseLeavesNoHalfStoredSwitch)
{
    // Each case fails at a different point: storing a value, meeting a repeat, reading a switch,
    // or splitting the text into words, as with the lone backslash at the end of "a b\".
    const struct {
        CommandLineInfo info;
        // True only where --force-auto-update stands before the failing switch. With the bad
        // integer first, storing stops before reaching it and the answer stays false.
        bool forceAutoUpdate;
    } cases[] = {
        {FromTokens({L"--max-app-log-files=abc"}), false},
        {FromTokens({L"--max-app-log-files=abc", L"--force-auto-update"}), false},
        {FromTokens({L"--force-auto-update", L"--max-app-log-files=abc"}), true},
        {FromTokens({L"--name=a", L"--name=b"}), false},
        {FromTokens({L"--help=yes"}), false},
        {FromTokens({L"--config"}), false},
        {FromText(L"a b\\"), false},
        {FromText(L"--support-email=\"\""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.info.GetRawCommandLine()));
        EXPECT_FALSE(c.info.AreArgumentsValid());
        // The same questions are put to all cases, so each one checks its own failing switch and
        // also that no unrelated switch appears.
        EXPECT_FALSE(c.info.HasMaxAppLogFiles());
        EXPECT_FALSE(c.info.HasHelp());
        EXPECT_FALSE(c.info.HasConfig());
        EXPECT_FALSE(c.info.HasSupportEmail());
        EXPECT_EQ(c.info.GetForceAutoUpdate(), c.forceAutoUpdate);
        EXPECT_FALSE(c.info.GetQelFallbackUrlTest());
        // The JSON form has to agree with HasMaxAppLogFiles: a value that failed to convert must
        // leave no key behind.
        EXPECT_FALSE(c.info.ConvertCommandlineToJson().contains(L"max-app-log-files"));
    }
    // Index 3 is the repeated --name. A case inserted above it shifts this index.
    EXPECT_EQ(cases[3].info.GetName(), L"a");
}

// The runtime switches a person gives are bounded as the command line is
// read, in token and in text form and after a failed parse alike: within the
// bound they stay whole, one character more and they are emptied.
TEST(CommandLineInfoTest, RuntimeArgumentsBeyondTheBoundAreEmptiedAsTheyAreRead)
{
    // The prefix "--a=" takes 4 characters, so filling up with the bound minus 4 gives a text of
    // exactly the bound; the loop below adds one more for the text that is too long.
    const std::wstring atBound = L"--a=" + std::wstring(Utils::Process::kMaxArgumentsTextSize - 4, L'x');
    // Declared before the parses, because reading the command line is what writes the records
    // counted at the end.
    TestSupport::TestLog log;
    for (const std::wstring& text : {atBound, atBound + L"x"}) {
        const bool kept = text.size() <= Utils::Process::kMaxArgumentsTextSize;
        const std::wstring token = L"--runtime-arguments=" + text;
        // In the third form the bad integer comes after the runtime arguments, so these are
        // already stored when the parse fails and the bound still has to be applied to them.
        const CommandLineInfo forms[] = {
            FromTokens({token}), FromText(token), FromTokens({token, L"--max-app-log-files=abc"})};
        for (const CommandLineInfo& info : forms) {
            // Shows 30 characters of the command line only, as the whole text runs to about two
            // million.
            SCOPED_TRACE(std::to_string(text.size()) + " " + WideToUTF8(info.GetRawCommandLine().substr(0, 30)));
            // An emptied value still counts as given, so Has... alone does not tell whether any
            // text is left.
            EXPECT_TRUE(info.HasRuntimeArguments());
            // Compares inside EXPECT_TRUE so that a mismatch does not print both huge texts.
            EXPECT_TRUE(info.GetRuntimeArguments() == (kept ? text : L""));
        }
    }
    // One record for each of the three forms of the longer text and none for the text at the
    // bound. 2097153 is the bound of 2097152 plus one.
    EXPECT_EQ(log.Count("PROCESS_UTILS | Failed to parse Runtime arguments: the text has 2097153 characters"), 3);
}

TEST(CommandLineInfoTest, ValidityOfCommandLines)
{
    // A switch that only modifies a run, such as --no-ui, is not enough by itself, and
    // --remove-app needs a config beside it. --runtime-health-check counts only when its value
    // reads as a version, so 1.2 passes and abc does not.
    const struct {
        std::vector<std::wstring> tokens;
        bool valid;
    } cases[] = {
        {{L"--remove-app"}, false},
        {{L"--no-ui"}, false},
        {{L"--debug-mode"}, false},
        {{L"--remove-app", L"--config=u"}, true},
        {{L"--set-environment=alpha"}, true},
        {{L"--get-environment"}, true},
        {{L"--show-resolved-dos"}, true},
        {{L"--runtime-health-check=1.2"}, true},
        {{L"--runtime-health-check=abc"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.tokens.front()));
        EXPECT_EQ(FromTokens(c.tokens).AreArgumentsValid(), c.valid);
    }
    // Blanks and an empty text are told apart: three spaces are not empty but name nothing to do,
    // while an empty text is valid.
    const CommandLineInfo blanks = FromText(L"   ");
    EXPECT_FALSE(blanks.IsEmpty());
    EXPECT_FALSE(blanks.AreArgumentsValid());
    EXPECT_TRUE(FromText(L"").AreArgumentsValid());
}

TEST(CommandLineInfoTest, TokenFormNeverReadsTheProgramToken)
{
    // Calls the constructor directly, since FromTokens would put a program path in front and turn
    // --help into a real switch.
    const CommandLineInfo info(Base::CommandLine::FromTokens({L"--help"}), L"");
    EXPECT_FALSE(info.HasHelp());
    // The skipped first token is still part of GetArgv.
    EXPECT_EQ(info.GetArgv(), std::vector<std::wstring>{L"--help"});
}

TEST(CommandLineInfoTest, TextFormQuotesAndEscapes)
{
    // Curly quotes group words as straight ones do, so the blank stays inside the value. The raw
    // command line keeps them as typed, while GetCommandLine returns them as straight quotes.
    const CommandLineInfo curly = FromText(L"--config=\u201Cfile:///tmp/a b.json\u201D");
    EXPECT_EQ(curly.GetConfig(), L"file:///tmp/a b.json");
    EXPECT_EQ(curly.GetRawCommandLine(), L"--config=\u201Cfile:///tmp/a b.json\u201D");
    EXPECT_EQ(curly.GetCommandLine(), L"--config=\"file:///tmp/a b.json\"");

    // An empty quoted value counts as a missing one and fails the parse.
    EXPECT_FALSE(FromText(L"--support-email=\"\"").AreArgumentsValid());
    // Nothing after the failing switch is stored, so --no-ui is absent too.
    EXPECT_FALSE(FromText(L"--support-email=\"\" --no-ui").HasNoUi());

    TestSupport::TestLog log;
    // A backslash starts an escape in the text form, and "\U" is not a known one. The parse fails
    // and leaves a log record instead of throwing.
    EXPECT_FALSE(FromText(L"--config=C:\\Users").AreArgumentsValid());
    EXPECT_TRUE(Contains(log.Messages(),
        "GENERAL | Error parsing the command line Unable to parse the command line: "
        "unknown escape sequence"));
}

TEST(CommandLineInfoTest, ParentSource)
{
    // Built without FromTokens, so the list brings its own program token, "qel".
    const auto withSwitch = Base::CommandLine::FromTokens({L"qel", L"--parent-source=y"});
    EXPECT_EQ(CommandLineInfo(withSwitch, L"x").GetParentSource(), L"x");
    EXPECT_EQ(CommandLineInfo(withSwitch, L"").GetParentSource(), L"y");
    EXPECT_EQ(FromTokens({L"--config=cvns://host/app.json"}).GetParentSource(), L"cvns-protocol");
    EXPECT_EQ(FromTokens({L"--config=https://host/app.json"}).GetParentSource(), L"");
    EXPECT_EQ(FromTokens({L"--config=file:///tmp/app.json"}).GetParentSource(), L"");
}

TEST(CommandLineInfoTest, HelpTextListsTheShownSwitchesOnly)
{
    const std::string help = FromTokens({}).GetHelpText().str();
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the help begins with this text.
    EXPECT_EQ(help.rfind("--config\n\tInstall/Start an application using a remote configuration in the Corvane "
                         "Desktop\n\n--diagnostics\n\tEnable diagnostics\n\n",
                  0),
        0u);
    EXPECT_NE(help.find("--install-application\n\tpath to the application QEL should install\n\n"), std::string::npos);
    std::size_t count = 0;
    // The first hit is the "--" at position 0. After that only a "--" following an empty line
    // counts, so dashes inside a description are not taken for a switch.
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("\n\n--", at + 1))
        ++count;
    // Only 15 of the 48 switches are shown to users. Showing or hiding one changes this number.
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(help.find("session-id"), std::string::npos);
}

TEST(CommandLineInfoTest, JsonFormAndPayloads)
{
    const CommandLineInfo info =
        FromTokens({L"--config=file:///tmp/app.json", L"--no-ui", L"--max-app-log-files=5", L"--unknown"});
    // Keys come out in alphabetical order, not as typed: max-app-log-files precedes no-ui here.
    // The integer stays a number and the unknown switch leaves no key.
    EXPECT_EQ(Base::WriteJson(info.ConvertCommandlineToJson()),
        L"{\"config\":\"file:///tmp/app.json\",\"force-auto-update\":false,\"max-app-log-files\":5,"
        L"\"no-ui\":true,\"qel-fallback-url-test\":false}");

    TestSupport::TestLog log;
    // [1] is well-formed JSON but not an object. The switch was given, so the result is an empty
    // dictionary and not an exception.
    EXPECT_TRUE(FromTokens({L"--install-info=[1]"}).GetInstallInfo().empty());
    EXPECT_TRUE(Contains(log.Messages(), "VERBOSE | Unable to parse JSON payload: JSON is not a dictionary"));
}

TEST(CommandLineInfoTest, RuntimesDirIsExpandedWithoutRunningCommands)
{
    const char* home = std::getenv("HOME");
    // Stops the test here, because building a std::string from a null pointer below would be
    // undefined.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(FromTokens({L"--runtimes-dir=$HOME/r"}).GetRuntimesDir()->AsUTF8(), std::string(home) + "/r");

    TestSupport::TestLog log;
    // A command substitution makes the whole expansion fail, so the answer is empty, the same as
    // for an absent switch, and only the log tells the two apart.
    EXPECT_FALSE(FromTokens({L"--runtimes-dir=$(touch /tmp/never)"}).GetRuntimesDir());
    EXPECT_TRUE(
        Contains(log.Messages(), "VERBOSE | CommandLineInfo::GetRuntimesDir: failed to expand environment variables"));
}

TEST(CommandLineInfoTest, SwitchBuilders)
{
    EXPECT_EQ(FromTokens({}).MakeSessionIdSwitch(L"abc"), L"--session-id=abc");
    // The argument is used only when the instance has no such switch of its own; otherwise the
    // parsed value wins, as the next check shows with y. The value is put in quotes, unlike the
    // session id above.
    EXPECT_EQ(FromTokens({}).MakeShortcutToOriginalInstallSwitch(L"x"), L"--shortcut-to-original-install=\"x\"");
    EXPECT_EQ(FromTokens({L"--shortcut-to-original-install=y"}).MakeShortcutToOriginalInstallSwitch(L"x"),
        L"--shortcut-to-original-install=\"y\"");
    // A megabyte is 1024 * 1024 bytes here, so 3 gives 3145728.
    EXPECT_EQ(MegabytesToBytes(3), 3u * 1048576u);
}

// Application objects keep their own copy of the command line that started
// them.
static_assert(std::is_copy_constructible_v<CommandLineInfo>);

TEST(CommandLineInfoTest, ProcessWideInstance)
{
    // The instance stays in place after this test, so tests that run later in the same process see
    // it.
    CommandLineInfo::Init(Base::CommandLine::FromTokens({L"qel", L"--no-ui"}), L"");
    // Ends the test when there is no instance, as the next line goes through the pointer.
    ASSERT_NE(CommandLineInfo::Get(), nullptr);
    EXPECT_TRUE(CommandLineInfo::Get()->HasNoUi());
}

}  // namespace
