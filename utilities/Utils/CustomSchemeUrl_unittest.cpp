/*
 * Runs each URL through both the protocol name and the rewrite, since the two must agree on what
 * counts as a scheme, and then tests the scheme match by itself. The near misses in the table
 * differ from a real custom URL by a missing slash, a leading character or a longer scheme.
 */
#include "Utils/CustomSchemeUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CustomSchemeUrlTest, RewritesOnlyLeadingCustomSchemes)
{
    struct Case {
        const wchar_t* url;
        bool rewritten;
        const wchar_t* result;
        const wchar_t* protocol;
    } cases[] = {
        {L"cvn://host/app.json", true, L"http://host/app.json", L"cvn-protocol"},
        {L"cvns://host/app.json", true, L"https://host/app.json", L"cvns-protocol"},
        {L"CVNS://Host/Path?Q=CVN", true, L"https://Host/Path?Q=CVN", L"cvns-protocol"},
        {L"Cvn://host/", true, L"http://host/", L"cvn-protocol"},
        {L"cvn://host/cvn/cvns?x=cvn", true, L"http://host/cvn/cvns?x=cvn", L"cvn-protocol"},
        {L"cvns://", true, L"https://", L"cvns-protocol"},
        {L"https://host/cvn", false, L"https://host/cvn", L"https-protocol"},
        {L"HTTP://host/", false, L"HTTP://host/", L"http-protocol"},
        {L"FILE:///tmp/app.json", false, L"FILE:///tmp/app.json", L"file-protocol"},
        {L"cvn:x", false, L"cvn:x", L""},
        {L"cvn:/x", false, L"cvn:/x", L""},
        {L" cvn://host/", false, L" cvn://host/", L""},
        {L"xcvn://host/", false, L"xcvn://host/", L""},
        {L"cvnx://host/", false, L"cvnx://host/", L""},
        {L"", false, L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring url = c.url;
        // The name is asked for first because the rewrite changes url in place: afterwards a cvn
        // URL would answer "http-protocol".
        EXPECT_EQ(GetProtocolNameForUrl(url), c.protocol) << url;
        EXPECT_EQ(RewriteCvnUrlToHttp(url), c.rewritten) << c.url;
        // For a URL that is not rewritten the result equals the input, which shows that the text
        // was left alone.
        EXPECT_EQ(url, c.result) << c.url;
    }
}

TEST(CustomSchemeUrlTest, SchemeMustBeFollowedBySeparator)
{
    EXPECT_TRUE(UrlHasScheme(L"HTTPS://h", L"https"));
    EXPECT_FALSE(UrlHasScheme(L"https://h", L"http"));
    EXPECT_FALSE(UrlHasScheme(L"https:/h", L"https"));
    EXPECT_FALSE(UrlHasScheme(L"https://h", L"HTTPS")) << "the scheme argument is given in lower case";
}

}  // namespace
