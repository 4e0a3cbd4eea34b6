/*
 * Checks the validator from both ends: which sources it accepts, seen through the log, and which
 * URLs it then trusts. The first test builds one validator per source and compares the whole log
 * with the expected warning. The second builds a single validator from a mixed list and queries
 * it, so refused entries are also shown to have no effect on the answers. The last covers an empty
 * configuration.
 */
#include "TrustedApp/TrustedSourceValidatorImpl.h"

#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TrustedApp::TrustedSourceValidatorImpl;

// Only a parse error fails the test here. JSON that parses but is not a list quietly becomes an
// empty one, so callers must pass a list.
Base::QelValue::List Sources(const std::wstring& json)
{
    auto value = Base::ParseJson(json);
    EXPECT_FALSE(value.has_error()) << value.get_error();
    return value.has_value() && value.get_value().is_list() ? value.get_value().GetList() : Base::QelValue::List();
}

Base::QelValue::Dict Source(const std::wstring& type, const std::wstring& value)
{
    return Base::QelValue::Dict().Set(L"type", type).Set(L"value", value);
}

// One source each: the warning it gives, or none when it is accepted.
TEST(TrustedSourceValidatorImplTest, RefusesHttpAndTooBroadSources)
{
    const struct {
        Base::QelValue source;
        const char* warning;  // empty: accepted
    } cases[] = {
        {Source(L"configUrl", L"https://apps.example.com/app.json"), ""},
        {Source(L"configUrl", L"http://apps.example.com/app.json"),
            "Only https urls can be trusted, got: 'http://apps.example.com/app.json'."},
        {Source(L"configUrl", L"not a url"), "Invalid trusted source url: 'not a url'."},
        {Source(L"configMatchPattern", L"https://*.example.com/*"), ""},
        {Source(L"configMatchPattern", L"HTTPS://apps.example.com/*"), ""},
        {Source(L"configMatchPattern", L"https://app.*/*"), ""},
        {Source(L"configMatchPattern", L"https://apps.example.com:443/*"), ""},
        {Source(L"configMatchPattern", L"http://apps.example.com/*"),
            "Only https MatchPattern is allowed, got: 'http'."},
        {Source(L"configMatchPattern", L"*://apps.example.com/*"), "Only https MatchPattern is allowed, got: '*'."},
        {Source(L"configMatchPattern", L"https://*.com/*"), "Too broad MatchPattern: 'https://*.com/*'."},
        {Source(L"configMatchPattern", L"https://*example.com/*"), "Too broad MatchPattern: 'https://*example.com/*'."},
        {Source(L"configMatchPattern", L"https://localhost/*"), "Too broad MatchPattern: 'https://localhost/*'."},
        {Source(L"configMatchPattern", L"https://*/*"), "Too broad MatchPattern: 'https://*/*'."},
        {Source(L"configMatchPattern", L"https://:443/*"), "Too broad MatchPattern: 'https://:443/*'."},
        {Source(L"configMatchPattern", L"https://"), "Missing host in the MatchPattern"},
        {Source(L"configMatchPattern", L"https:///app.json"), "Missing host in the MatchPattern"},
        {Source(L"configMatchPattern", L"apps.example.com/*"), "Invalid MatchPattern: 'apps.example.com/*'."},
        {Source(L"configMatchPattern", L"https://a.example.com/https://b"),
            "Invalid MatchPattern: 'https://a.example.com/https://b'."},
        {Source(L"configMatchPattern", std::wstring(L"https://a.example.com/") + wchar_t(0xD800)),
            "Invalid MatchPattern: 'https://a.example.com/\xEF\xBF\xBD'."},
        {Source(L"origin", L"https://apps.example.com"), "Unsupported trusted source type: 'origin'"},
        {Source(L"ConfigUrl", L"https://apps.example.com/app.json"), "Unsupported trusted source type: 'ConfigUrl'"},
        {Base::QelValue::Dict().Set(L"type", L"origin"), "Missing trusted source value."},
        {Base::QelValue::Dict().Set(L"value", L"https://apps.example.com/"), "Missing trusted source type."},
        {Base::QelValue::Dict().Set(L"type", 1).Set(L"value", L"https://a.example.com/"),
            "Missing trusted source type."},
        {Base::QelValue(L"https://apps.example.com/app.json"), "Trusted source is not a dict."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Base::WriteJson(c.source));
        // Has to exist before the validator, because the warnings are written during construction.
        TestSupport::TestLog log;
        TrustedSourceValidatorImpl validator(Base::QelValue::List().Append(c.source));
        const std::string warning = c.warning;
        EXPECT_EQ(log.Messages(),
            warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{"TRUSTED_APP | " + warning});
        // Messages() carries the category and text but not the level, so the level is looked up in
        // the full log contents.
        EXPECT_EQ(log.Contents().find("| WARNING |") != std::string::npos, !warning.empty());
    }
}

TEST(TrustedSourceValidatorImplTest, TrustsExactUrlsAndMatchingPatternsOnly)
{
    TestSupport::TestLog log;
    // Three of the five entries are kept: the first URL and the patterns for corp.example.org and
    // upper.example.net. The http URL and "*.com" are refused.
    const TrustedSourceValidatorImpl validator(Sources(LR"([
        {"type": "configUrl", "value": "https://Apps.Example.com/app.json"},
        {"type": "configUrl", "value": "http://plain.example.com/app.json"},
        {"type": "configMatchPattern", "value": "https://*.corp.example.org/apps/*"},
        {"type": "configMatchPattern", "value": "https://*.com/*"},
        {"type": "configMatchPattern", "value": "HTTPS://upper.example.net"}
    ])"));
    // Host case and the default port 443 vanish when GURL canonicalizes, so those spellings equal
    // the stored URL, while an added query makes a different one. The pattern "*.corp.example.org"
    // also covers the bare corp.example.org, but its path and scheme must still match. evil.com
    // would be trusted only if "*.com" had been kept.
    const struct {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://apps.example.com/app.json", true},
        {"https://APPS.EXAMPLE.COM:443/app.json", true},
        {"https://apps.example.com/app.json?x=1", false},
        {"http://apps.example.com/app.json", false},
        {"http://plain.example.com/app.json", false},
        {"https://a.corp.example.org/apps/one.json", true},
        {"https://corp.example.org/apps/one.json", true},
        {"https://a.corp.example.org/other/one.json", false},
        {"http://a.corp.example.org/apps/one.json", false},
        {"https://evil.com/app.json", false},
        // Kept as written, where the match-pattern rules refuse the scheme.
        {"https://upper.example.net/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validator.IsTrusted(GURL(c.url)), c.trusted) << c.url;
    }
}

TEST(TrustedSourceValidatorImplTest, EmptyListTrustsNothing)
{
    // The braces matter: with parentheses this line would declare a function instead of an object.
    const TrustedSourceValidatorImpl validator{Base::QelValue::List()};
    EXPECT_FALSE(validator.IsTrusted(GURL("https://apps.example.com/app.json")));
}

}  // namespace
