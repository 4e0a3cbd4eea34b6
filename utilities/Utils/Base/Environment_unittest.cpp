#include "Utils/Base/Environment.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "platform/MachineFacts/MachineFacts.h"

namespace Utils::Environment {
namespace {

using Words = std::vector<std::string>;

// A text and the words it reads to, or the refusal.
struct WordsCase {
    std::string text;
    std::variant<Words, ShellWordsError> result;
};

void ExpectWords(const WordsCase& c, Variables variables)
{
    const auto result = SplitShellWords(c.text, variables);
    if (const Words* words = std::get_if<Words>(&c.result)) {
        ASSERT_TRUE(result.has_value()) << static_cast<int>(result.get_error());
        EXPECT_EQ(result.get_value(), *words);
    } else {
        ASSERT_TRUE(result.has_error());
        EXPECT_EQ(result.get_error(), std::get<ShellWordsError>(c.result));
    }
}

void WriteBundleVersion(const std::filesystem::path& bundle, const std::string& version)
{
    std::filesystem::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" << version << "</string></dict></plist>";
}

TEST(EnvironmentTest, OwnVersionIsReadOnce)
{
    TestSupport::TempFolder folder;
    const auto bundle = folder.Path() / "CorvaneQEL.app";
    WriteBundleVersion(bundle, "1.2.3.4");
    TestSupport::ScopedProgramBundle programBundle(bundle);

    EXPECT_EQ(GetQELVersion().get_value(), Base::FixedVersion(1, 2, 3, 4));
    WriteBundleVersion(bundle, "5.6.7.8");
    EXPECT_EQ(GetQELVersion().get_value(), Base::FixedVersion(1, 2, 3, 4));
}

TEST(EnvironmentTest, CleanDirectoryValue)
{
    TestSupport::TestLog log;
    TestSupport::ScopedEnvironment home({{"HOME", "/home/tester"}});
    const std::wstring cwd = UTF8ToWide(std::filesystem::current_path().string());
    struct Case {
        std::wstring value;
        bool rejectRelative;
        std::wstring result;
    };
    const Case cases[] = {
        {L"/var/tmp/x", true, L"/var/tmp/x"},
        {L"$HOME/data", true, L"/home/tester/data"},
        {L"~/data", true, L"/home/tester/data"},
        {L"logs", false, cwd + L"/logs"},
        {L"", true, L""},
        {L"$(pwd)/x", false, cwd + L"/$(pwd)/x"},
        {L"${HOME:=/x}/y", false, cwd + L"/${HOME:=/x}/y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanDirectoryValue(c.value, c.rejectRelative), c.result) << WideToUTF8(c.value);
    }
    EXPECT_TRUE(log.Messages().empty());

    EXPECT_EQ(CleanDirectoryValue(L"logs", true), L"");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"BASE | Relative path not allowed: 'logs'"});
}

// Quotes and a quoted unset variable expand to one empty word: an empty
// value that is relative, resolved or refused like any other.
TEST(EnvironmentTest, CleanDirectoryValueThatExpandsToNothing)
{
    TestSupport::ScopedEnvironment environment({{"QEL_TEST_UNSET_VARIABLE", nullptr}});
    const std::wstring cwd = UTF8ToWide(std::filesystem::current_path().string());
    for (const std::wstring value : {L"\"\"", L"''", L"\"$QEL_TEST_UNSET_VARIABLE\""}) {
        TestSupport::TestLog log;
        EXPECT_EQ(CleanDirectoryValue(value, false), cwd) << WideToUTF8(value);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(CleanDirectoryValue(value, true), L"") << WideToUTF8(value);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"BASE | Relative path not allowed: ''"});
    }
}

// Every "$" form, "~", quoting and patterns, each read with the environment
// left byte for byte as it was: nothing is assigned, globbed or run.
TEST(EnvironmentTest, ShellWordsReadTheEnvironmentAndNeverChangeIt)
{
    TestSupport::TempFolder folder;
    std::ofstream(folder.Path() / "match");
    TestSupport::ScopedEnvironment environment({{"QEL_TEST_EXPAND", "/data dir"}, {"QEL_TEST_SPACED", " a  b "},
        {"QEL_TEST_UNSET_VARIABLE", nullptr}, {"HOME", "/home/tester"}});
    const std::string marker = (folder.Path() / "ran").string();
    const std::string pattern = (folder.Path() / "*").string();
    using enum ShellWordsError;
    const WordsCase cases[] = {
        // Variables, unquoted (split into words) and quoted (one word).
        {"$QEL_TEST_EXPAND/x", Words{"/data", "dir/x"}},
        {"${QEL_TEST_EXPAND}x", Words{"/data", "dirx"}},
        {"\"$QEL_TEST_EXPAND\"/x \"${QEL_TEST_EXPAND}\"", Words{"/data dir/x", "/data dir"}},
        {"x$QEL_TEST_SPACED.y", Words{"x", "a", "b", ".y"}},
        {"\"$QEL_TEST_SPACED\"", Words{" a  b "}},
        // Unset names give nothing; only quotes make an empty word.
        {"$QEL_TEST_UNSET_VARIABLE", Words{}},
        {"a $QEL_TEST_UNSET_VARIABLE b${QEL_TEST_UNSET_VARIABLE}", Words{"a", "b"}},
        {"\"$QEL_TEST_UNSET_VARIABLE\" '' \"\"", Words{"", "", ""}},
        // A "$" that starts no form stays.
        {"a$ $ $/x \"$\" $%", Words{"a$", "$", "$/x", "$", "$%"}},
        // Every other "$" form is refused, assignments first of all.
        {"${QEL_TEST_UNSET_VARIABLE:=/tmp/x}", Syntax},
        {"--z=${LD_PRELOAD:=/tmp/x.so}", Syntax},
        {"${QEL_TEST_UNSET_VARIABLE=v}", Syntax},
        {"${QEL_TEST_UNSET_VARIABLE-v}", Syntax},
        {"${QEL_TEST_UNSET_VARIABLE:-v}", Syntax},
        {"${QEL_TEST_EXPAND:+v}", Syntax},
        {"${QEL_TEST_EXPAND#/}", Syntax},
        {"${#QEL_TEST_EXPAND}", Syntax},
        {"${QEL_TEST_EXPAND", Syntax},
        {"${}", Syntax},
        {"${1}", Syntax},
        {"\"${QEL_TEST_UNSET_VARIABLE:=v}\"", Syntax},
        {"$1", Syntax},
        {"$$", Syntax},
        {"$?", Syntax},
        {"$#", Syntax},
        {"$*", Syntax},
        {"$@", Syntax},
        {"a $(touch " + marker + ")", CommandSubstitution},
        {"$((1+1))", CommandSubstitution},
        {"`touch " + marker + "`", CommandSubstitution},
        {"\"x$(touch " + marker + ")\"", CommandSubstitution},
        {"\"`touch " + marker + "`\"", CommandSubstitution},
        // "~" alone or before "/" where a word starts.
        {"~ ~/x a~ x~/y \"~\" '~' \\~", Words{"/home/tester", "/home/tester/x", "a~", "x~/y", "~", "~", "~"}},
        {"~root/x ~+ --d=~/x", Words{"~root/x", "~+", "--d=~/x"}},
        {"$QEL_TEST_UNSET_VARIABLE~", Words{"~"}},
        // Patterns stay as written, even where they match.
        {"/*/*/*/*/* " + pattern + " [a]? ?", Words{"/*/*/*/*/*", pattern, "[a]?", "?"}},
        // Quotes, backslashes and blanks.
        {"", Words{}},
        {" \t a \t b  ", Words{"a", "b"}},
        {"a\"b c\"'d e'f", Words{"ab cd ef"}},
        {"'a \"$QEL_TEST_EXPAND\" \\'", Words{"a \"$QEL_TEST_EXPAND\" \\"}},
        {"\"a\\\"b\\$c\\\\d\\e\\`\"", Words{"a\"b$c\\d\\e`"}},
        {"a\\ b \\$QEL_TEST_EXPAND \\\\ \\'", Words{"a b", "$QEL_TEST_EXPAND", "\\", "'"}},
        {"a\\\nb \"c\\\nd\"", Words{"ab", "cd"}},
        // A backslash before a new line is gone before words are read, so a
        // "~" or a "$" form it splits is read whole; in single quotes the
        // pair stays.
        {"\\\n~", Words{"/home/tester"}},
        {"~\\\n/x", Words{"/home/tester/x"}},
        {"a \\\n~\\\n", Words{"a", "/home/tester"}},
        {"$\\\nHOME ${HO\\\nME} x\\\n~ \"~\\\n\" 'a\\\nb'", Words{"/home/tester", "/home/tester", "x~", "~", "a\\\nb"}},
        {"a\\\\\nb", BadCharacter},
        {"'a;b|c' \"(d)\n{e}\"", Words{"a;b|c", "(d)\n{e}"}},
        {"'a", Syntax},
        {"a \"b", Syntax},
        {"\"a'", Syntax},
        {"a\\", Syntax},
        // Characters that end a shell command, unquoted.
        {"a;b", BadCharacter},
        {"a | b", BadCharacter},
        {"a&", BadCharacter},
        {"a>b", BadCharacter},
        {"<a", BadCharacter},
        {"(a)", BadCharacter},
        {"{a}", BadCharacter},
        {"a\nb", BadCharacter},
        {std::string("a\0b", 3), BadCharacter},
        {std::string("'a\0b'", 5), BadCharacter},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const std::vector<std::string> before = TestSupport::ProcessEnvironment();
        ExpectWords(c, Variables::All);
        EXPECT_EQ(TestSupport::ProcessEnvironment(), before);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Text from outside reads HOME alone: every other name stays as written,
// set or not, while quotes, "~" and refusals work as for any text.
TEST(EnvironmentTest, ShellWordsOfOutsideTextReadHomeAlone)
{
    TestSupport::ScopedEnvironment environment(
        {{"QEL_TEST_EXPAND", "/data dir"}, {"QEL_TEST_UNSET_VARIABLE", nullptr}, {"HOME", "/home/tester"}});
    using enum ShellWordsError;
    const WordsCase cases[] = {
        {"$QEL_TEST_EXPAND ${QEL_TEST_EXPAND}/x \"$QEL_TEST_EXPAND\" $QEL_TEST_UNSET_VARIABLE",
            Words{"$QEL_TEST_EXPAND", "${QEL_TEST_EXPAND}/x", "$QEL_TEST_EXPAND", "$QEL_TEST_UNSET_VARIABLE"}},
        {"$HOME/$QEL_TEST_EXPAND \"${HOME}\" ~/x '$HOME' $HOMEX",
            Words{"/home/tester/$QEL_TEST_EXPAND", "/home/tester", "/home/tester/x", "$HOME", "$HOMEX"}},
        {"${QEL_TEST_EXPAND:-v}", Syntax},
        {"$(id)", CommandSubstitution},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectWords(c, Variables::HomeOnly);
    }
}

TEST(EnvironmentTest, Expansion)
{
    TestSupport::TempFolder folder;
    TestSupport::ScopedEnvironment environment({{"QEL_TEST_EXPAND", "/data dir"}, {"QEL_TEST_NOT_UTF8", "caf\xE9"},
        {"HOME", "/home/tester"}, {"QEL_TEST_UNSET_VARIABLE", nullptr}});
    const std::string marker = (folder.Path() / "ran").string();
    struct Case {
        std::wstring text;
        bool expanded;
        std::wstring result;
    };
    const Case cases[] = {
        {L"$QEL_TEST_EXPAND/x", true, L"/data dir/x"},
        {L"\"$QEL_TEST_EXPAND\"/x", true, L"/data dir/x"},
        {L"${HOME}/x", true, L"/home/tester/x"},
        {L"~", true, L"/home/tester"},
        {L"a   b", true, L"a b"},
        {L"'x y'", true, L"x y"},
        {L"/*/*/*/*/*", true, L"/*/*/*/*/*"},
        {L"", false, L""},
        {L"$QEL_TEST_UNSET_VARIABLE", false, L"$QEL_TEST_UNSET_VARIABLE"},
        {L"a;b", false, L"a;b"},
        {L"'a", false, L"'a"},
        // Refused "$" forms leave the whole text as written.
        {L"${QEL_TEST_UNSET_VARIABLE:=/x}", false, L"${QEL_TEST_UNSET_VARIABLE:=/x}"},
        {L"$HOME/${http_proxy:=http://127.0.0.1:9}", false, L"$HOME/${http_proxy:=http://127.0.0.1:9}"},
        {L"$((1+1))", false, L"$((1+1))"},
        {UTF8ToWide("$(touch " + marker + ")"), false, UTF8ToWide("$(touch " + marker + ")")},
        {UTF8ToWide("x`touch " + marker + "`"), false, UTF8ToWide("x`touch " + marker + "`")},
        {UTF8ToWide("\"$(touch " + marker + ")\""), false, UTF8ToWide("\"$(touch " + marker + ")\"")},
        // Text with no UTF-8 form, or a value that is not UTF-8, is refused.
        {L"$QEL_TEST_NOT_UTF8/x", false, L"$QEL_TEST_NOT_UTF8/x"},
        {std::wstring(L"a\xD800"), false, std::wstring(L"a\xD800")},
        // A NUL is refused, never a place where the text ends.
        {std::wstring(L"/a\0b", 4), false, std::wstring(L"/a\0b", 4)},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = TestSupport::ProcessEnvironment();
        std::wstring text = c.text;
        EXPECT_EQ(ExpandEnvironmentVariables(&text, Variables::All), c.expanded) << testing::PrintToString(c.text);
        EXPECT_EQ(text, c.result) << testing::PrintToString(c.text);
        EXPECT_EQ(TestSupport::ProcessEnvironment(), before) << testing::PrintToString(c.text);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// One word may take 128 KiB with its NUL, the most the kernel takes for one
// argument, and the words of one text 256 KiB together; beyond either the
// text is refused, however few bytes it is written in.
TEST(EnvironmentTest, ExpansionOutputIsBounded)
{
    // With its NUL, half of one argument.
    const std::string half(65535, 'v');
    const std::string blanks(65536, ' ');
    TestSupport::ScopedEnvironment environment(
        {{"QEL_TEST_HALF", half.c_str()}, {"QEL_TEST_SHORT", "0123456789"}, {"QEL_TEST_BLANKS", blanks.c_str()}});
    std::string repeated;
    for (int i = 0; i < 20000; ++i) {
        repeated += "${QEL_TEST_SHORT}";
    }
    struct Case {
        std::string text;
        // The words' sizes; none when the text is refused for its size.
        std::optional<std::vector<std::size_t>> sizes;
    };
    const Case cases[] = {
        {"$QEL_TEST_HALF$QEL_TEST_HALF.", std::vector<std::size_t>{131071}},
        {"$QEL_TEST_HALF$QEL_TEST_HALF..", std::nullopt},
        {"\"$QEL_TEST_HALF\"\"$QEL_TEST_HALF\"'..'", std::nullopt},
        {"$QEL_TEST_HALF $QEL_TEST_HALF $QEL_TEST_HALF $QEL_TEST_HALF",
            std::vector<std::size_t>{65535, 65535, 65535, 65535}},
        {"$QEL_TEST_HALF $QEL_TEST_HALF $QEL_TEST_HALF $QEL_TEST_HALF ''", std::nullopt},
        {repeated, std::nullopt},
        {repeated.substr(0, 17 * 13107), std::vector<std::size_t>{131070}},
        // The blanks a value is split at count too.
        {"$QEL_TEST_BLANKS$QEL_TEST_BLANKS$QEL_TEST_BLANKS x", std::vector<std::size_t>{1}},
        {"$QEL_TEST_BLANKS$QEL_TEST_BLANKS$QEL_TEST_BLANKS$QEL_TEST_BLANKS x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto result = SplitShellWords(c.text, Variables::All);
        std::vector<std::size_t> sizes;
        if (result.has_value()) {
            for (const std::string& word : result.get_value()) {
                sizes.push_back(word.size());
            }
        }
        if (c.sizes) {
            EXPECT_EQ(sizes, *c.sizes);
        } else {
            ASSERT_TRUE(result.has_error()) << "words: " << sizes.size();
            EXPECT_EQ(result.get_error(), ShellWordsError::TooLong);
        }
    }

    // One value: its words joined by blanks, with its NUL, at most 128 KiB.
    const std::pair<std::string, bool> values[] = {
        {"$QEL_TEST_HALF $QEL_TEST_HALF", true},
        {"$QEL_TEST_HALF $QEL_TEST_HALF.", false},
        {"$QEL_TEST_HALF$QEL_TEST_HALF.", true},
        {repeated, false},
    };
    for (const auto& [text, expanded] : values) {
        SCOPED_TRACE(text.substr(0, 80));
        std::wstring value = UTF8ToWide(text);
        EXPECT_EQ(ExpandEnvironmentVariables(&value, Variables::All), expanded);
        EXPECT_EQ(value.size(), expanded ? 131071u : text.size());
    }
}

TEST(EnvironmentTest, EnvironmentVariable)
{
    std::wstring value = L"old";
    EXPECT_TRUE(GetEnvironmentVariable(L"QEL_TEST_UNSET_VARIABLE", &value));
    EXPECT_EQ(value, L"");
    TestSupport::ScopedEnvironment environment({{"QEL_TEST_SET_VARIABLE", "v\xC3\xA4"}});
    EXPECT_TRUE(GetEnvironmentVariable(L"QEL_TEST_SET_VARIABLE", &value));
    EXPECT_EQ(value, L"v\u00E4");

    // A value that is not UTF-8 comes with each undecodable piece replaced.
    TestSupport::ScopedEnvironment notUtf8({{"QEL_TEST_NOT_UTF8", "v\xFF\xC3"}});
    EXPECT_TRUE(GetEnvironmentVariable(L"QEL_TEST_NOT_UTF8", &value));
    EXPECT_EQ(value, L"v\uFFFD\uFFFD");
}

// A working directory whose name is not UTF-8 has no wide form: the value
// stays relative, as when the directory cannot be found.
TEST(EnvironmentTest, CleanDirectoryValueInAWorkingDirectoryThatIsNotUtf8)
{
    TestSupport::TempFolder folder;
    const std::filesystem::path odd = folder.Path() / "caf\xE9";
    std::filesystem::create_directory(odd);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(odd);
    TestSupport::TestLog log;
    std::wstring value;
    EXPECT_NO_THROW(value = CleanDirectoryValue(L"logs", false));
    std::filesystem::current_path(previous);
    EXPECT_EQ(value, L"logs");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"BASE | Unable to get process working directory"});
}

TEST(EnvironmentTest, MachineAndUser)
{
    EXPECT_EQ(GetOSType(), "mac");
    EXPECT_TRUE(std::regex_match(GetOSVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << GetOSVersion();
    EXPECT_FALSE(GetOSVersionPrettyNameOrRawVersion().empty());
    EXPECT_EQ(GetCurrentSerializableProcessId().get_value(), util::SerializableProcessId(getpid()));

    const std::wstring user = GetUserName();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(GetHashedUserName(), UTF8ToWide(Sha256().HashToHex(WideToUTF8(user))));

    const auto id = Platform::MachineFacts::MachineId();
    EXPECT_EQ(GetMachineGuid(), id.has_value() ? UTF8ToWide(id.get_value()) : std::wstring());
}

}  // namespace
}  // namespace Utils::Environment
