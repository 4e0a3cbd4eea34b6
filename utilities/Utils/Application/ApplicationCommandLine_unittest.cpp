/*
 * Runs CommandLineFromString over a table of texts and compares either the resulting tokens or the
 * error code inside the message. Variables are set up for the length of the test, and the process
 * environment is compared around each call to show that parsing assigns nothing.
 */
#include "Utils/Application/ApplicationCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "Utils/Base/TextConversions.h"

namespace Utils::Application {
namespace {

struct StringCase {
    std::wstring text;
    // Tokens, or no value when the text must be refused with this code.
    std::optional<Base::CommandLine::Tokens> tokens;
    // Read only when tokens has no value.
    int error = 0;
};

TEST(ApplicationCommandLineTest, CommandLineFromStringSplitsAsTheShellDoesWithoutRunningCommands)
{
    // Two of these and ".." make one word of 65535 + 65535 + 2 = 131072 characters, which is
    // refused as too long.
    const std::string half(65535, 'v');
    TestSupport::ScopedEnvironment environment(
        {{"QEL_TEST_WORD", "two words"}, {"QEL_TEST_UNSET_VARIABLE", nullptr}, {"QEL_TEST_HALF", half.c_str()}});
    // An unquoted variable is split at its spaces, so "--x=$QEL_TEST_WORD" becomes "--x=two" and
    // "words"; in quotes it stays one token. A bare '' still yields an empty token.
    const StringCase cases[] = {
        {L"", Base::CommandLine::Tokens{}},
        {L"/a/CorvaneQEL --config 'cvn://h/app one.json'",
            Base::CommandLine::Tokens{L"/a/CorvaneQEL", L"--config", L"cvn://h/app one.json"}},
        {L"a \"b\\\"c\" d\\ e ''", Base::CommandLine::Tokens{L"a", L"b\"c", L"d e", L""}},
        {L"--x=$QEL_TEST_WORD \"$QEL_TEST_WORD\"", Base::CommandLine::Tokens{L"--x=two", L"words", L"two words"}},
        {L"caf\u00e9 \u65e5\u672c", Base::CommandLine::Tokens{L"caf\u00e9", L"\u65e5\u672c"}},
        {L"/*/*/*/*/* a?", Base::CommandLine::Tokens{L"/*/*/*/*/*", L"a?"}},
        // Command substitution (4), characters that end a command (2),
        // unbalanced quotes and other "$" forms (5), and a word beyond one
        // argument (1).
        {L"a $(touch /tmp/qel-never) b", std::nullopt, 4},
        {L"a `touch /tmp/qel-never`", std::nullopt, 4},
        {L"$((1+1))", std::nullopt, 4},
        {L"a | b", std::nullopt, 2},
        {L"a 'b", std::nullopt, 5},
        {L"a \"b", std::nullopt, 5},
        {L"--z=${QEL_TEST_UNSET_VARIABLE:=/tmp/x}", std::nullopt, 5},
        {L"a $QEL_TEST_HALF$QEL_TEST_HALF..", std::nullopt, 1},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(base::WideToUTF8(c.text));
        // In a shell, the ":=" form would assign the variable; this snapshot would reveal it.
        const std::vector<std::string> before = TestSupport::ProcessEnvironment();
        const util::ValueOrError<Base::CommandLine> result = CommandLineFromString(c.text);
        if (c.tokens) {
            ASSERT_TRUE(result.has_value()) << result.get_error();
            EXPECT_EQ(result.get_value().AsTokens(Base::CommandLine::WithBinary::Yes), *c.tokens);
        } else {
            ASSERT_TRUE(result.has_error());
            EXPECT_EQ(result.get_error(), "Failed to parse command line: Error " + std::to_string(c.error));
        }
        EXPECT_EQ(TestSupport::ProcessEnvironment(), before);
    }
}

}  // namespace
}  // namespace Utils::Application
