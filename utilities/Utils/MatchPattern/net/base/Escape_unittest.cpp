/*
 * Checks the escaping functions in two ways: by running each percent-escaping variant over the 256
 * single-byte inputs, and by comparing chosen strings with their exact results. The HTML cases
 * cover both directions, including incomplete and unknown entities. The last test calls the URL
 * unescaping functions through this namespace, which shows that the names re-exported by the
 * header can be used from here.
 */
#include "Utils/MatchPattern/net/base/Escape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

namespace net {
namespace {

// The count and the kept list together pin down the exact set: if no kept byte is escaped and the
// count is 256 minus the kept bytes, the rest must all be escaped. For "unreserved" that is 256 -
// 62 alphanumerics - 4 marks = 190.
TEST(EscapeTest, EachVariantEscapesItsOwnSet)
{
    struct Case {
        const char* name;
        std::function<std::string(base::StringPiece)> escape;
        int escaped_count;
        // Null for the variants that keep nearly all of ASCII; the count and the output format are
        // still checked for them.
        const char* kept_punctuation;
    } cases[] = {
        {"unreserved", EscapeAllExceptUnreserved, 190, "-._~"},
        {"query", [](base::StringPiece s) { return EscapeQueryParamValue(s, false); }, 185, "!'()*-._~"},
        {"path", EscapePath, 177, "!$&'()*+,-./;=@_~"},
        {"form", [](base::StringPiece s) { return EscapeUrlEncodedData(s, false); }, 183, "!()*,-./:_~"},
        {"non-ASCII and percent", EscapeNonASCIIAndPercent, 129, nullptr},
        {"non-ASCII", EscapeNonASCII, 128, nullptr},
        {"external handler", EscapeExternalHandlerValue, 172, "!#$&'()*+,-./:;=?@[]_~"},
    };
    for (const Case& c : cases) {
        int escaped = 0;
        for (int byte = 0; byte < 256; ++byte) {
            const std::string input(1, static_cast<char>(byte));
            const std::string output = c.escape(input);
            // An escape is three characters long and the input one, so equality means the byte was
            // kept.
            if (output == input) {
                continue;
            }
            ++escaped;
            // Room for "%", two digits and the terminating NUL.
            char expected[4];
            std::snprintf(expected, sizeof(expected), "%%%02X", byte);
            EXPECT_EQ(output, expected) << c.name << " byte " << byte;
            if (c.kept_punctuation != nullptr) {
                EXPECT_EQ(std::string(c.kept_punctuation).find(static_cast<char>(byte)), std::string::npos)
                    << c.name << " escaped a byte it keeps: " << byte;
                EXPECT_FALSE(std::isalnum(byte) && byte < 0x80) << c.name << " escaped " << byte;
            }
        }
        EXPECT_EQ(escaped, c.escaped_count) << c.name;
    }
}

TEST(EscapeTest, SpacesPlusAndExistingEscapes)
{
    EXPECT_EQ(EscapeQueryParamValue("a b&c=d/e", false), "a%20b%26c%3Dd%2Fe");
    EXPECT_EQ(EscapeQueryParamValue("a b&c=d/e", true), "a+b%26c%3Dd%2Fe");
    EXPECT_EQ(EscapeUrlEncodedData("a b+c", true), "a+b%2Bc");
    EXPECT_EQ(EscapeUrlEncodedData("a b+c", false), "a%20b%2Bc");
    EXPECT_EQ(EscapePath("/a b/c:d"), "/a%20b/c%3Ad");
    EXPECT_EQ(EscapeNonASCIIAndPercent("caf\xc3\xa9 100%"), "caf%C3%A9 100%25");
    // A lone 0xE9 is not valid UTF-8, yet it is escaped like any other high byte.
    EXPECT_EQ(EscapeNonASCII("\xe9%"), "%E9%");
    EXPECT_EQ(EscapeExternalHandlerValue("50%25 off%"), "50%25%20off%25");
    // The first "%" is followed by one hexadecimal digit and a "g", the second by a single
    // character, so both are escaped.
    EXPECT_EQ(EscapeExternalHandlerValue("%4g%a"), "%254g%25a");
    EXPECT_EQ(EscapeExternalHandlerValue("%aF"), "%aF");
    // The explicit length keeps the embedded NUL, which a plain literal would end at.
    EXPECT_EQ(EscapeAllExceptUnreserved(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(EscapePath(""), "");
}

TEST(EscapeTest, HtmlEscapingBothWays)
{
    EXPECT_EQ(EscapeForHTML("<a href='x'>\"&\""), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;");
    EXPECT_EQ(EscapeForHTML(base::StringPiece16(L"<\u00e9'>")), L"&lt;\u00e9&#39;&gt;");
    std::string appended = "x";
    AppendEscapedCharForHTML('>', &appended);
    AppendEscapedCharForHTML('y', &appended);
    EXPECT_EQ(appended, "x&gt;y");

    // These cases fix the single pass, the exact spelling and the semicolon as requirements. In
    // "&&lt;" the first "&" matches nothing and stays, and scanning goes on with the second.
    struct Case {
        const wchar_t* escaped;
        const wchar_t* unescaped;
    } cases[] = {
        {L"&lt;&#39;&gt;", L"<'>"},
        {L"&amp;lt;", L"&lt;"},
        {L"&quot;x&quot;", L"\"x\""},
        {L"&unknown;", L"&unknown;"},
        {L"&&lt;", L"&<"},
        {L"&lt", L"&lt"},
        {L"&LT;", L"&LT;"},
        {L"no entities", L"no entities"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnescapeForHTML(c.escaped), c.unescaped) << c.escaped;
    }
}

TEST(EscapeTest, UnescapingForwardsToTheUrlUnescaper)
{
    EXPECT_EQ(UnescapeURLComponent("a%20b+c", base::UnescapeRule::SPACES | base::UnescapeRule::REPLACE_PLUS_WITH_SPACE),
        "a b c");
    // The length of 2 is needed because the expected bytes begin with a NUL.
    EXPECT_EQ(UnescapeBinaryURLComponent("%00%FF", base::UnescapeRule::NORMAL), std::string("\0\xff", 2));
}

}  // namespace
}  // namespace net
