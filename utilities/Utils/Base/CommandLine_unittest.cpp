#include "Utils/Base/CommandLine.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "ScopedProcessCommandLine.h"

namespace Base {
namespace {

using Tokens = CommandLine::Tokens;

TEST(CommandLineTest, SwitchValuesInBothForms)
{
    struct Case {
        Tokens tokens;
        std::wstring name;
        Tokens values;
    };
    const Case cases[] = {
        {{L"bin", L"--cfg=a=b"}, L"--cfg", {L"a=b"}},
        {{L"bin", L"--cfg", L"x"}, L"--cfg", {L"x"}},
        {{L"bin", L"--cfg"}, L"--cfg", {}},
        {{L"bin", L"-cfg", L"x"}, L"-cfg", {}},
        {{L"bin", L"--x", L"--x=5"}, L"--x", {L"--x=5", L"5"}},
        {{L"bin", L"--cfg="}, L"--cfg", {L""}},
        {{L"bin", L"--cfgx=1", L"--cfg=2"}, L"--cfg", {L"2"}},
        {{L"bin", L"--a=1", L"x", L"--a", L"2"}, L"--a", {L"1", L"2"}},
    };
    for (const Case& c : cases) {
        const CommandLine line(c.tokens);
        SCOPED_TRACE(line.AsString(CommandLine::WithBinary::Yes, true));
        EXPECT_EQ(line.GetSwitchValues(c.name), c.values);
        const std::optional<std::wstring> first = line.GetSwitchValue(c.name);
        EXPECT_EQ(first.has_value(), !c.values.empty());
        if (first) {
            EXPECT_EQ(*first, c.values.front());
        }
    }
}

TEST(CommandLineTest, HasSwitchMatchesWholeTokens)
{
    const CommandLine line({L"bin", L"--dbg=1", L"--v"});
    EXPECT_FALSE(line.HasSwitch(L"--dbg"));
    EXPECT_TRUE(line.HasSwitch(L"--dbg=1"));
    EXPECT_TRUE(line.HasSwitch(L"bin"));
    EXPECT_FALSE(line.HasSwitch(L"--V"));
}

TEST(CommandLineTest, AppendingNeverDuplicates)
{
    CommandLine line = CommandLine::FromBinaryAndArgs(FilePath("/opt/app"), {L"--a"});
    EXPECT_FALSE(line.AppendSwitch(L"--a"));
    EXPECT_TRUE(line.AppendSwitch(L"--b"));
    EXPECT_TRUE(line.AppendSwitchWithValue(L"--n", L"1"));
    EXPECT_FALSE(line.AppendSwitchWithValue(L"--n", L"2"));
    EXPECT_TRUE(line.AppendSwitchWithQuotedValue(L"--q", L"a b"));
    EXPECT_TRUE(line.AppendSwitchWithQuotedValue(L"--r", L"\"c\""));
    EXPECT_EQ(line.AsTokens(CommandLine::WithBinary::Yes),
        (Tokens{L"/opt/app", L"--a", L"--b", L"--n=1", L"--q=\"a b\"", L"--r=\"c\""}));
    EXPECT_EQ(line.GetBinary(), FilePath("/opt/app"));

    CommandLine twoTokenForm({L"bin", L"--n", L"v"});
    EXPECT_FALSE(twoTokenForm.AppendSwitchWithValue(L"--n", L"w"));
    EXPECT_EQ(twoTokenForm.AsTokens(CommandLine::WithBinary::No), (Tokens{L"--n", L"v"}));
}

TEST(CommandLineTest, RemoveSwitchRemovesEveryTokenWithThePrefix)
{
    CommandLine line({L"bin", L"--abc", L"--ab=1", L"--a", L"--ab", L"value"});
    line.RemoveSwitch(L"--ab");
    EXPECT_EQ(line.AsTokens(CommandLine::WithBinary::Yes), (Tokens{L"bin", L"--a", L"value"}));
    line.RemoveSwitch(L"");
    EXPECT_TRUE(line.AsTokens(CommandLine::WithBinary::Yes).empty());
}

TEST(CommandLineTest, AsStringQuotesOnlyWhatNeedsIt)
{
    const CommandLine line(
        {L"/bin/app", L"plain", L"a b\\", L"say \"hi\"", L"", L"x\\\\\"y", L"back\\slash", L"tab\there"});
    EXPECT_EQ(line.AsString(CommandLine::WithBinary::No, false),
        L"plain \"a b\\\\\" \"say \\\"hi\\\"\" \"\" \"x\\\\\\\\\\\"y\" back\\slash \"tab\there\"");
    EXPECT_EQ(line.AsString(CommandLine::WithBinary::Yes, true),
        L"/bin/app plain a b\\ say \"hi\"  x\\\\\"y back\\slash tab\there");
}

TEST(CommandLineTest, ProcessCommandLineIsSetOnce)
{
    TestSupport::ScopedProcessCommandLine noneSetYet;
    TestSupport::AssertRecorder asserts;
    EXPECT_EQ(CommandLine::ForCurrentProcess(), nullptr);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "g_forCurrentProcess");

    CommandLine::SetForCurrentProcess(CommandLine({L"first"}));
    ASSERT_NE(CommandLine::ForCurrentProcess(), nullptr);
    EXPECT_EQ(CommandLine::ForCurrentProcess()->GetBinary(), FilePath("first"));
    EXPECT_EQ(asserts.Reports().size(), 1u);

    CommandLine::SetForCurrentProcess(CommandLine({L"second"}));
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[1].expression, "g_forCurrentProcess == nullptr");
    EXPECT_EQ(CommandLine::ForCurrentProcess()->GetBinary(), FilePath("second"));
}

}  // namespace
}  // namespace Base
