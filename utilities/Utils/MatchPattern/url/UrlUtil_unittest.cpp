// The whole-URL entry points: dispatch by scheme, whitespace removal, and
// the small tests on URL pieces.

#include "Utils/MatchPattern/url/UrlUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// Bundles what one call yields, so a test can check text, validity and positions together. The
// positions in parsed refer to spec.
struct UtilResult {
    std::string spec;
    bool valid = false;
    Parsed parsed;
};

// Passes no charset converter. Trimming is on by default, so only the tests about trailing spaces
// need to mention it.
UtilResult CanonUrl(const std::string& input, bool trim_path_end = true)
{
    UtilResult r;
    StdStringCanonOutput output(&r.spec);
    r.valid = Canonicalize(input.data(), static_cast<int>(input.size()), trim_path_end, nullptr, &output, &r.parsed);
    // The string is read only after Complete(), here and in the tests that build their own output.
    output.Complete();
    return r;
}

// Each row takes one route through the scheme dispatch, and the mixed-case schemes show that
// matching ignores case while the output is lower case.
TEST(UrlUtilTest, CanonicalizeChoosesTheKindByScheme)
{
    // Two rows need a closer look. The quic-transport row loses "u@" but keeps port 0, so its
    // scheme type has no user info. The last row starts with a tab, so the data: exception does
    // not apply and both tabs are removed.
    const struct {
        const char* input;
        const char* spec;
        bool valid;
    } cases[] = {
        {"HTTP://U@H/a", "http://U@h/a", true},
        {"File:///a", "file:///a", true},
        {"fileSystem:http://h/t/a", "filesystem:http://h/t/a", true},
        {"Mailto:someone", "mailto:someone", true},
        {"mailto:a b#c", "mailto:a%20b#c", true},
        {"about:blank", "about:blank", true},
        {"javascript:void(0)", "javascript:void(0)", true},
        {"quic-transport://u@h:0/a", "quic-transport://h:0/a", true},
        // An empty scheme makes a path URL that is invalid.
        {":foo", ":foo", false},
        // Tab, CR and LF go everywhere except in data: URLs.
        {"ht\ttp://h/\na\rb", "http://h/ab", true},
        {"data:a\tb", "data:a%09b", true},
        {"\tdata:a\tb", "data:ab", true},
    };
    for (const auto& c : cases) {
        const UtilResult r = CanonUrl(c.input);
        EXPECT_EQ(c.spec, r.spec) << c.input;
        EXPECT_EQ(c.valid, r.valid) << c.input;
    }
}

// The string and the host are filled with marker values beforehand, so that any write on the
// failing path would show up.
TEST(UrlUtilTest, TextWithoutASchemeWritesNothing)
{
    UtilResult r;
    r.spec = "kept";
    r.parsed.host = Component(1, 2);
    StdStringCanonOutput output(&r.spec);
    const std::string input = "example.com/a";
    EXPECT_FALSE(Canonicalize(input.data(), static_cast<int>(input.size()), true, nullptr, &output, &r.parsed));
    output.Complete();
    EXPECT_EQ("kept", r.spec);
    EXPECT_EQ(Component(1, 2), r.parsed.host);
}

// The flag needs both conditions: whitespace was removed and the text holds a '<'. The second and
// third inputs each lack one of them.
TEST(UrlUtilTest, MarkupAfterWhitespaceRemoval)
{
    EXPECT_TRUE(CanonUrl("javascript:a\t<b").parsed.markup_after_whitespace_removal);
    EXPECT_FALSE(CanonUrl("javascript:a<b").parsed.markup_after_whitespace_removal);
    EXPECT_FALSE(CanonUrl("javascript:a\tb").parsed.markup_after_whitespace_removal);
}

// With trimming off, only about: keeps its two trailing spaces. The http: and mailto: URLs lose
// theirs regardless of the argument.
TEST(UrlUtilTest, TrimPathEndOnlyAffectsPathURLs)
{
    EXPECT_EQ("about:blank", CanonUrl("about:blank  ").spec);
    EXPECT_EQ("about:blank  ", CanonUrl("about:blank  ", false).spec);
    EXPECT_EQ("http://h/", CanonUrl("http://h/  ", false).spec);
    EXPECT_EQ("mailto:a", CanonUrl("mailto:a  ", false).spec);
}

TEST(UrlUtilTest, ReplaceComponentsWithANewScheme)
{
    // The base has user info, port, path, query and ref, so a part lost while changing the scheme
    // would be noticed.
    const UtilResult base = CanonUrl("http://u:p@h:8080/a?q#r");
    auto replace = [&base](const Replacements<char>& replacements) {
        UtilResult r;
        StdStringCanonOutput output(&r.spec);
        r.valid = ReplaceComponents(base.spec.data(), static_cast<int>(base.spec.size()), base.parsed, replacements,
            nullptr, &output, &r.parsed);
        output.Complete();
        return r;
    };

    Replacements<char> https_and_path;
    // Component takes a start and a length, so {0, 5} covers all of "https".
    https_and_path.SetScheme("https", Component(0, 5));
    https_and_path.SetPath("/b", Component(0, 2));
    // The path is replaced in the second round, after the scheme; the parts that were not
    // overridden carry over, including port 8080.
    EXPECT_EQ("https://u:p@h:8080/b?q#r", replace(https_and_path).spec);

    Replacements<char> to_mailto;
    to_mailto.SetScheme("mailto", Component(0, 6));
    const UtilResult mailto = replace(to_mailto);
    // A mailto: URL has no ref: "#r" ends up in its query.
    EXPECT_EQ("mailto://u:p@h:8080/a?q%23r", mailto.spec);
    EXPECT_TRUE(mailto.valid);

    // An invalid scheme is written escaped; the URL becomes a path URL.
    Replacements<char> bad_scheme;
    bad_scheme.SetScheme("1 x", Component(0, 3));
    const UtilResult bad = replace(bad_scheme);
    EXPECT_EQ("%31%20x://u:p@h:8080/a?q#r", bad.spec);
    EXPECT_FALSE(bad.valid);

    Replacements<wchar_t> wide_scheme;
    // Kept in a named variable so that the characters stay alive until ReplaceComponents has used
    // them.
    const std::wstring ws = L"WS";
    wide_scheme.SetScheme(ws.data(), Component(0, 2));
    UtilResult wide;
    StdStringCanonOutput output(&wide.spec);
    // The lambda above accepts only char replacements, so the wide overload is called directly.
    // The base text stays char, and "WS" comes out in lower case.
    wide.valid = ReplaceComponents(
        base.spec.data(), static_cast<int>(base.spec.size()), base.parsed, wide_scheme, nullptr, &output, &wide.parsed);
    output.Complete();
    EXPECT_EQ("ws://u:p@h:8080/a?q#r", wide.spec);
}

TEST(UrlUtilTest, FindAndCompareScheme)
{
    Component found;
    const std::string spaced = " HTTP://h/";
    EXPECT_TRUE(FindAndCompareScheme(spaced.data(), static_cast<int>(spaced.size()), "http", &found));
    // A leading space is skipped but not removed, so the scheme starts at 1. The tab in the next
    // input is removed, so there the positions count without it.
    EXPECT_EQ(Component(1, 4), found);
    const std::wstring tabbed = L"ht\ttp:x";
    EXPECT_TRUE(FindAndCompareScheme(tabbed.data(), static_cast<int>(tabbed.size()), "http", &found));
    EXPECT_EQ(Component(0, 4), found);
    const std::string other = "https://h/";
    // found_scheme is optional, and a longer scheme that merely starts with "http" is no match.
    EXPECT_FALSE(FindAndCompareScheme(other.data(), static_cast<int>(other.size()), "http", nullptr));
    const std::string empty_scheme = ":x";
    EXPECT_FALSE(FindAndCompareScheme(empty_scheme.data(), static_cast<int>(empty_scheme.size()), "http", &found));
    // An empty scheme is still a scheme: ":x" equals "" but not "http".
    EXPECT_TRUE(FindAndCompareScheme(empty_scheme.data(), static_cast<int>(empty_scheme.size()), "", &found));
    const std::string no_colon = "example.com";
    EXPECT_FALSE(FindAndCompareScheme(no_colon.data(), static_cast<int>(no_colon.size()), "http", &found));
    // found still holds the result of the earlier call, so this proves that it is reset when there
    // is no colon.
    EXPECT_EQ(Component(), found);
}

// The rows pair up around final dots, leading dots and label boundaries. A domain with a leading
// dot matches subdomains only, so "example.com" is not in ".example.com".
TEST(UrlUtilTest, DomainIs)
{
    const struct {
        const char* host;
        const char* domain;
        bool expected;
    } cases[] = {
        {"example.com", "example.com", true},
        {"example.com.", "example.com", true},
        {"www.example.com", "example.com", true},
        {"www.example.com.", "example.com", true},
        {"wwwexample.com", "example.com", false},
        {"example.com", "example.com.", false},
        {"example.com.", "example.com.", true},
        {"www.example.com", ".example.com", true},
        {"example.com", ".example.com", false},
        {"", "example.com", false},
        {"example.com", "", false},
        {"Example.com", "example.com", false},
        {"com", "example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, DomainIs(c.host, c.domain)) << c.host << " in " << c.domain;
    }
}

TEST(UrlUtilTest, HostIsIPAddress)
{
    // Covers hexadecimal, octal and shortened IPv4 forms. 4294967295 is the largest value that
    // fits in 32 bits.
    for (const char* yes : {"1.2.3.4", "0x7F.1", "017.1.2.3", "4294967295", "1", "[::1]", "[1:2::3:4]"}) {
        EXPECT_TRUE(HostIsIPAddress(yes)) << yes;
    }
    // 4294967296 is one more than 32 bits can hold. IPv6 needs both brackets, so "[::1" and "::1"
    // fail.
    for (const char* no : {"example.com", "", "1.2.3.4.5", "4294967296", "[::1", "[:::]", "::1"}) {
        EXPECT_FALSE(HostIsIPAddress(no)) << no;
    }
}

}  // namespace
}  // namespace url
