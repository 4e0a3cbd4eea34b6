/*
 * Tests both overloads of UrlMatchesPatterns: the answers over pattern lists, the log lines for
 * patterns that are skipped, and the early return. The log tests create a TestLog before the calls
 * and then compare its messages with the exact expected texts, so a change of wording or order in
 * the logging breaks them.
 */
#include "Utils/MatchPattern/UrlMatchesPatterns.h"

#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UrlMatchesPatternsTest, AnswersOverPatternLists)
{
    struct Case {
        std::vector<std::string> patterns;
        const char* url;
        bool matches;
    } cases[] = {
        {{}, "https://host/x", false},
        {{"*"}, "https://host/x", true},
        {{"*"}, "http://host/", true},
        {{"*"}, "file:///tmp/a", true},
        {{"*"}, "ftp://host/", false},
        {{"*"}, "cvn://host/app.json", false},
        {{"*://*/*"}, "file:///x", false},
        {{"<all_urls>"}, "file:///x", true},
        {{"https://host"}, "https://host/", true},
        {{"https://host"}, "https://host/a", false},
        {{"https://host"}, "https://host/?q=1", false},
        {{"https://host/*"}, "https://host/a/b?c=d", true},
        {{"https://*.example.com/*"}, "https://evil-example.com/", false},
        {{"https://*.example.com/*"}, "https://www.example.com/", true},
        {{"bad pattern", "https://*.example.com/*"}, "https://example.com/app.json", true},
        {{"https://a.example/*", "https://b.example/*"}, "https://b.example/x", true},
        {{"https://a.example/*", "https://b.example/*"}, "https://c.example/x", false},
        {{"<all_urls>"}, "not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlMatchesPatterns(GURL(c.url), c.patterns), c.matches)
            << c.url << " against " << ::testing::PrintToString(c.patterns);
    }
}

TEST(UrlMatchesPatternsTest, LogsAndSkipsInvalidPatterns)
{
    TestSupport::TestLog log;
    EXPECT_FALSE(UrlMatchesPatterns(
        GURL("https://host/x"), {"https://host", "https://host:x", "host/*", "ftp://host/*", "https://a*b/*"}));
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "VERBOSE | Invalid match pattern https://host:x/ Invalid port.",
            "VERBOSE | Invalid match pattern host/* Missing scheme separator.",
            "VERBOSE | Invalid match pattern ftp://host/* Invalid scheme.",
            "VERBOSE | Invalid match pattern https://a*b/* Invalid host wildcard.",
        }));
}

TEST(UrlMatchesPatternsTest, StopsAtTheFirstMatch)
{
    TestSupport::TestLog log;
    // The pattern "bad" would be logged if it were parsed, so an empty log proves that the loop
    // returned at the first pattern.
    EXPECT_TRUE(UrlMatchesPatterns(GURL("https://host/x"), {"https://host/*", "bad"}));
    EXPECT_TRUE(log.Messages().empty());
}

TEST(UrlMatchesPatternsTest, WideTextsAndUnconvertiblePatterns)
{
    // The pattern is written percent-encoded because the URL's é is held as its UTF-8 bytes,
    // %C3%A9, once it is parsed.
    EXPECT_TRUE(UrlMatchesPatterns(L"https://host/caf\u00e9", std::vector<std::wstring>{L"https://host/caf%C3%A9"}));
    EXPECT_TRUE(UrlMatchesPatterns(L"https://host/x", std::vector<std::wstring>{L"*"}));
    EXPECT_FALSE(UrlMatchesPatterns(L"https://host/x", std::vector<std::wstring>{}));

    TestSupport::TestLog log;
    // Half of a surrogate pair stands for no character, so this pattern has no UTF-8 form.
    const std::wstring lone_surrogate = std::wstring(L"https://host/") + static_cast<wchar_t>(0xD800);
    // Starts as true so that the false expected below can only come from the call.
    bool matches = true;
    EXPECT_NO_THROW(matches = UrlMatchesPatterns(L"https://host/x", std::vector<std::wstring>{lone_surrogate}));
    EXPECT_FALSE(matches);
    EXPECT_NO_THROW(
        matches = UrlMatchesPatterns(L"https://host/x", std::vector<std::wstring>{lone_surrogate, L"https://host/*"}));
    EXPECT_TRUE(matches);
    // Two records, one from each call above: the second call logs the bad pattern too before it
    // reaches the one that matches.
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>(2,
            "VERBOSE | Invalid match pattern https://host/\xef\xbf\xbd Not convertible "
            "to UTF-8.")));
}

}  // namespace
