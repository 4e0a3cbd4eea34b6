#include "Utils/Process/ProcessUtils.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/StringUtil.h"

namespace Utils::Process {
namespace {

using Map = ProcessUtils::ArgumentMap;

TEST(ProcessUtilsTest, ParseArgumentsString)
{
    TestSupport::ScopedEnvironment home({{"HOME", "/home/tester"}});
    const std::pair<std::wstring, Map> cases[] = {
        {L"", {}},
        {L"--a=1 --b=2", {{L"--a", L"1"}, {L"--b", L"2"}}},
        {L"a=1", {{L"--a", L"1"}}},
        {L"--Flag", {{L"--flag", L""}}},
        {L"--name value", {{L"--name", L"value"}}},
        {L"--a=", {{L"--a", L""}}},
        {L"--A=x --a=y", {{L"--a", L"y"}}},
        {L"--a=\"x y\"", {{L"--a", L"x y"}}},
        {L"\"--a=1\"", {{L"--a", L"1"}}},
        {L"\"--flag\"", {}},
        {L"--a=$HOME", {{L"--a", L"/home/tester"}}},
        {L"--Key=Value --x", {{L"--key", L"Value"}, {L"--x", L""}}},
        {L"--a=\\\"q\\\\\\\"", {{L"--a", L"q\\"}}},
        {L"--a=a\\\\\\\"b|", {{L"--a", L"a\"b|"}}},
        {L"--a=1 \"--b=2", {{L"--a", L"1"}, {L"--b", L"2"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ProcessUtils::ParseArgumentsString(text), expected) << WideToUTF8(text);
    }
}

TEST(ProcessUtilsTest, ManifestValuesNeverRunCommands)
{
    TestSupport::TempFolder temp;
    const std::wstring marker = UTF8ToWide((temp.Path() / "ran").string());
    const auto arguments =
        ProcessUtils::ParseArgumentsString(L"--a=$(touch " + marker + L") --b=`touch " + marker + L"`");
    EXPECT_EQ(arguments.at(L"--a"), L"$(touch " + marker + L")");
    EXPECT_EQ(arguments.at(L"--b"), L"`touch " + marker + L"`");
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "ran"));
}

// A manifest's values reach the runtime as written when they would assign or
// glob, and the environment stays byte for byte as it was.
TEST(ProcessUtilsTest, ManifestValuesNeverChangeTheEnvironment)
{
    TestSupport::ScopedEnvironment unset({{"LD_PRELOAD", nullptr}, {"http_proxy", nullptr}});
    const std::vector<std::string> before = TestSupport::ProcessEnvironment();
    const auto arguments = ProcessUtils::ParseArgumentsString(
        L"--z=${LD_PRELOAD:=/tmp/x.so} --y=${http_proxy:=http://127.0.0.1:9} --g=/*/*/*/*/*");
    EXPECT_EQ(TestSupport::ProcessEnvironment(), before);
    EXPECT_EQ(arguments,
        (Map{{L"--z", L"${LD_PRELOAD:=/tmp/x.so}"}, {L"--y", L"${http_proxy:=http://127.0.0.1:9}"},
            {L"--g", L"/*/*/*/*/*"}}));
}

// Each value expands to at most one argument of 128 KiB, and the values of
// one text to 256 KiB together, so many values each under the first bound
// cannot multiply the text either; a value beyond is kept as written.
TEST(ProcessUtilsTest, ExpansionsOfOneTextAreBoundedTogether)
{
    // With its NUL, half of one argument.
    const std::wstring home(65535, L'h');
    TestSupport::ScopedEnvironment environment({{"HOME", WideToUTF8(home).c_str()}});
    const std::pair<std::wstring, Map> cases[] = {
        {L"--a=$HOME$HOME$HOME --b=$HOME", {{L"--a", L"$HOME$HOME$HOME"}, {L"--b", home}}},
        {L"--a=$HOME --b=$HOME --c=$HOME --d=$HOME --e=$HOME --f=~",
            {{L"--a", home}, {L"--b", home}, {L"--c", home}, {L"--d", home}, {L"--e", L"$HOME"}, {L"--f", L"~"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ProcessUtils::ParseArgumentsString(text), expected) << WideToUTF8(text.substr(0, 40));
    }
}

TEST(ProcessUtilsTest, RemoveSurroundingQuotes)
{
    const std::tuple<std::wstring, bool, std::wstring> cases[] = {
        {L"\"x y\"", true, L"x y"},
        {L"\"", true, L""},
        {L"\"\"", true, L""},
        {L"\"x", false, L"\"x"},
        {L"x\"", false, L"x\""},
        {L"", false, L""},
    };
    for (const auto& [text, removed, result] : cases) {
        std::wstring value = text;
        EXPECT_EQ(RemoveSurroundingQuotes(&value), removed) << WideToUTF8(text);
        EXPECT_EQ(value, result) << WideToUTF8(text);
    }
    EXPECT_FALSE(RemoveSurroundingQuotes(nullptr));
}

TEST(ProcessUtilsTest, RemoveEscapedQuotes)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L""},
        {L"plain", L"plain"},
        {L"\"", L"\""},
        {L"a\"b\"", L"a\"b\""},
        {L"\\\"", L"\""},
        {L"\\\\\\\"x", L"\"x"},
        {L"a\\\\\\\\\\\"b", L"a\"b"},
        {L"\\\"\\\"\\\"", L"\"\"\""},
        {L"\\\\\"", L"\""},
        {std::wstring(1000, L'\\') + L"\"" + std::wstring(3, L'\\'), L"\"" + std::wstring(3, L'\\')},
        {L"a\\", L"a\\"},
        {L"a\\\\\\", L"a\\\\\\"},
        {L"\\\"\\", L"\"\\"},
        {L"a\\b\\ \"c", L"a\\b\\ \"c"},
        {L"x\\y\\\"z\\\\\"\"w\\", L"x\\y\"z\"\"w\\"},
        {L"\"\\", L"\"\\"},
    };
    for (const auto& [text, expected] : cases) {
        std::wstring value = text;
        RemoveEscapedQuotes(&value);
        EXPECT_EQ(value, expected) << WideToUTF8(text);
    }
}

// An outside text of kMaxArgumentsTextSize characters is kept whole, and the
// switches the program appends after it are read with it; one character more
// and the outside text is emptied, with an ERROR record, while what is
// appended afterwards is still read.
TEST(ProcessUtilsTest, TheBoundHoldsForTheOutsideTextNotForWhatIsAppended)
{
    const std::wstring prefix = L"--a=";
    const std::wstring atBound = prefix + std::wstring(kMaxArgumentsTextSize - prefix.size(), L'x');
    const std::wstring ownSwitch = L" --log-app-unique-id=\"123456\"";
    TestSupport::TestLog log;

    std::wstring kept = atBound;
    EXPECT_TRUE(BoundArgumentsText(&kept));
    EXPECT_TRUE(kept == atBound);
    const Map accepted = ProcessUtils::ParseArgumentsString(kept + ownSwitch);
    EXPECT_EQ(accepted.size(), 2u);
    EXPECT_TRUE(accepted.contains(L"--a") && accepted.at(L"--a") == atBound.substr(prefix.size()));
    EXPECT_EQ(accepted.contains(L"--log-app-unique-id") ? accepted.at(L"--log-app-unique-id") : L"", L"123456");
    EXPECT_EQ(log.Count("Failed to parse Runtime arguments"), 0);

    std::wstring refused = atBound + L"x";
    EXPECT_FALSE(BoundArgumentsText(&refused));
    EXPECT_EQ(refused, L"");
    // The launch trims the text before reading it, as it does every text.
    EXPECT_EQ(ProcessUtils::ParseArgumentsString(TrimWhitespace(refused + ownSwitch, TrimPositions::TRIM_ALL)),
        (Map{{L"--log-app-unique-id", L"123456"}}));
    EXPECT_EQ(log.Count("PROCESS_UTILS | Failed to parse Runtime arguments: the text has 2097153 characters, more "
                        "than 2097152"),
        1)
        << log.Contents().substr(0, 2000);
}

}  // namespace
}  // namespace Utils::Process
