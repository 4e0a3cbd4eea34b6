/*
 * Tests the host canonicaliser on a table of inputs and on hosts it refuses outright. A helper
 * template runs one host through the char or wchar_t overload and returns the text with the
 * verdict, so the table is checked in both widths. The refusal test also captures the log and
 * expects one warning per refused host.
 */
#include "Utils/MatchPattern/url/HostCanon.h"

#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

constexpr const char* kRefusedLine =
    "GENERAL | Unable to parse url. Non-ASCII and escaped characters in host are not supported at this time.";

struct HostResult {
    std::string text;
    bool valid;
};

template <typename CHAR>
HostResult Canon(const std::basic_string<CHAR>& host)
{
    // The marker proves that the host is appended: if the text were overwritten from its start,
    // substr(1) would cut off a host character.
    std::string out = "x";
    StdStringCanonOutput output(&out);
    const bool valid = CanonicalizeHostSubstring(host.data(), Component(0, static_cast<int>(host.size())), &output);
    output.Complete();
    return {out.substr(1), valid};
}

TEST(HostCanonTest, LowerCasesEscapesAndReportsInvalidCharacters)
{
    struct Case {
        const char* host;
        const char* expected;
        bool valid;
    } const cases[] = {
        {"My-Host_01", "my-host_01", true},
        {"a b", "a%20b", true},
        {"a*b", "a%2Ab", true},
        {"a!\"#$&'()*,<=>@`{|}", "a%21%22%23%24%26%27%28%29%2A%2C%3C%3D%3E%40%60%7B%7C%7D", true},
        {"a^b", "a%5Eb", false},
        {"a~b", "a%7Eb", false},
        {"a/b", "a%2Fb", false},
        {"a;b?c\\d", "a%3Bb%3Fc%5Cd", false},
        {"a\x01z\x7F", "a%01z%7F", false},
        {"[::1]", "[::1]", true},
        {"1.2.3.4", "1.2.3.4", true},
        {"A+B.C:D", "a+b.c:d", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string host = c.host;
        const HostResult narrow = Canon(host);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ(narrow.valid, c.valid);
        // Widening char by char is enough because the table holds only ASCII.
        const HostResult wide = Canon(std::wstring(host.begin(), host.end()));
        EXPECT_EQ(wide.text, narrow.text);
        EXPECT_EQ(wide.valid, narrow.valid);
    }
}

TEST(HostCanonTest, HostWithPercentOrNonASCIIIsRefusedWithAWarning)
{
    TestSupport::TestLog log;
    const HostResult escaped = Canon(std::string("my%41host"));
    EXPECT_EQ(escaped.text, "");
    EXPECT_FALSE(escaped.valid);

    // The text stays empty although "caf" could be written, because the scan runs before any
    // output.
    const HostResult utf8 = Canon(std::string("caf\xC3\xA9"));
    EXPECT_EQ(utf8.text, "");
    EXPECT_FALSE(utf8.valid);

    const HostResult wide = Canon(std::wstring(L"caf\u00E9"));
    EXPECT_EQ(wide.text, "");
    EXPECT_FALSE(wide.valid);

    // Where wchar_t is signed this unit is negative, and a signed comparison with 0x80 would let
    // it through.
    const HostResult negative = Canon(std::wstring(1, static_cast<wchar_t>(-1)));
    EXPECT_FALSE(negative.valid);

    const auto messages = log.Messages();
    // One message for each of the four calls: the scan stops at the first offending unit, so the
    // bytes C3 A9 log once.
    ASSERT_EQ(messages.size(), 4u);
    for (const std::string& message : messages) {
        EXPECT_EQ(message, kRefusedLine);
    }
    const auto lines = log.Lines();
    EXPECT_NE(lines[0].find("| WARNING |"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace url
