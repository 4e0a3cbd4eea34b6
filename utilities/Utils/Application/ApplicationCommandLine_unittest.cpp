#include "Utils/Application/ApplicationCommandLine.h"

#include <gtest/gtest.h>
#include <wordexp.h>

#include <optional>
#include <string>

#include "ScopedEnvironment.h"
#include "Utils/Base/TextConversions.h"

namespace Utils::Application {
namespace {

struct StringCase {
    std::wstring text;
    // Tokens, or no value when the expansion must fail with this code.
    std::optional<Base::CommandLine::Tokens> tokens;
    int error = 0;
};

TEST(ApplicationCommandLineTest, CommandLineFromStringSplitsAsTheShellDoesWithoutRunningCommands)
{
    TestSupport::ScopedEnvironment environment({{"QEL_TEST_WORD", "two words"}});
    const StringCase cases[] = {
        {L"", Base::CommandLine::Tokens{}},
        {L"/a/CorvaneQEL --config 'cvn://h/app one.json'",
            Base::CommandLine::Tokens{L"/a/CorvaneQEL", L"--config", L"cvn://h/app one.json"}},
        {L"a \"b\\\"c\" d\\ e", Base::CommandLine::Tokens{L"a", L"b\"c", L"d e"}},
        {L"--x=$QEL_TEST_WORD \"$QEL_TEST_WORD\"", Base::CommandLine::Tokens{L"--x=two", L"words", L"two words"}},
        {L"caf\u00e9 \u65e5\u672c", Base::CommandLine::Tokens{L"caf\u00e9", L"\u65e5\u672c"}},
        {L"a $(touch /tmp/qel-never) b", std::nullopt, WRDE_CMDSUB},
        {L"a `touch /tmp/qel-never`", std::nullopt, WRDE_CMDSUB},
        {L"a | b", std::nullopt, WRDE_BADCHAR},
        {L"a 'b", std::nullopt, WRDE_SYNTAX},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(base::WideToUTF8(c.text));
        const util::ValueOrError<Base::CommandLine> result = CommandLineFromString(c.text);
        if (c.tokens) {
            ASSERT_TRUE(result.has_value()) << result.get_error();
            EXPECT_EQ(result.get_value().AsTokens(Base::CommandLine::WithBinary::Yes), *c.tokens);
        } else {
            ASSERT_TRUE(result.has_error());
            EXPECT_EQ(result.get_error(), "Failed to parse command line: Error " + std::to_string(c.error));
        }
    }
}

}  // namespace
}  // namespace Utils::Application
