/*
 * Checks the URL helpers against fixed inputs, many of them tables of input and expected result
 * run through one loop, so a new case is usually a new row. The tests that need a real file write
 * a small app.json into a temporary folder of their own, because UrlFromUrlOrFilePath gives a file
 * URL only for a file it can open. Loops stream the input into the failure message, which tells
 * which row failed. No state passes from one test to the next.
 */
#include "Utils/Network/UrlHelpers.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Utils::Network {
namespace {

// Widens byte by byte, which is right only for ASCII: a two-byte UTF-8 character would become two
// wide ones.
std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

TEST(UrlHelpersTest, SuccessStatuses)
{
    // The two lists meet at the edges of the range: 199 fails and 200 passes, 299 passes and 300
    // fails. Outside the range only 0 and 304 count as success.
    for (int32_t status : {0, 200, 204, 299, 304}) {
        EXPECT_TRUE(IsSuccessHttpStatus(status)) << status;
    }
    for (int32_t status : {-1, 199, 300, 301, 404, 500}) {
        EXPECT_FALSE(IsSuccessHttpStatus(status)) << status;
    }
}

TEST(UrlHelpersTest, TellsUrlsFromFilePaths)
{
    EXPECT_TRUE(IsValidStandardUrl(L"https://host/app.json"));
    EXPECT_TRUE(IsValidStandardUrl(L"file:///tmp/app.json"));
    // A valid URL, but its scheme is not a standard one, so it is refused like a plain path.
    EXPECT_FALSE(IsValidStandardUrl(L"mailto:a@b.example"));
    EXPECT_FALSE(IsValidStandardUrl(L"/Users/a/app.json"));
    EXPECT_FALSE(IsValidStandardUrl(L""));

    TestSupport::TempFolder folder;
    const std::string file = (folder.Path() / "app.json").string();
    // The unnamed stream is destroyed at the end of this statement, which writes the file out and
    // closes it before the lookups below open it.
    std::ofstream(file) << "{}";
    EXPECT_EQ(UrlFromUrlOrFilePath(L"https://host/app.json"), L"https://host/app.json");
    EXPECT_EQ(UrlFromUrlOrFilePath(Wide(file)), Wide("file://" + file));
    EXPECT_EQ(UrlFromUrlOrFilePath(Wide(file + ".missing")), L"");
    EXPECT_EQ(UrlFromUrlOrFilePath(L"mailto:a@b.example"), L"");
    EXPECT_EQ(FilePathToFileUrl(L"/tmp/a b.json"), L"file:///tmp/a%20b.json");
}

// A file name ends at a NUL: a text holding one, or a file URL whose path
// decodes to one, never names the file before it.
TEST(UrlHelpersTest, TextHoldingANulNamesNoFile)
{
    TestSupport::TempFolder folder;
    const std::wstring file = Wide((folder.Path() / "app.json").string());
    std::ofstream(folder.Path() / "app.json") << "{}";
    // Built by count and character, since a literal passed as a pointer would end at the NUL and
    // give an empty text.
    const std::wstring nul(1, L'\0');
    // The file app.json exists, so cutting a text at its NUL would find it and give a URL. The
    // third text would also lead back to it if ".." were resolved first, and the last two show
    // their NUL only once %00 is decoded.
    for (const std::wstring& text : {file + nul + L"x", file + nul, file + nul + L"/../app.json",
             L"file://" + file + L"%00x", L"file://" + file + L"%00"}) {
        EXPECT_EQ(UrlFromUrlOrFilePath(text), L"") << testing::PrintToString(text);
    }
}

TEST(UrlHelpersTest, ParsesUrlComponents)
{
    UrlComponents components;
    // One URL with every part: the query keeps its "?", and the fragment ends up in neither the
    // path nor the query.
    EXPECT_TRUE(ParseUrlComponents(L"https://u:p@h:8443/a/b?x=1#frag", components));
    EXPECT_EQ(components.host, L"h");
    EXPECT_EQ(components.path, L"/a/b");
    EXPECT_EQ(components.query, L"?x=1");
    EXPECT_EQ(components.user, L"u");
    EXPECT_EQ(components.password, L"p");
    EXPECT_EQ(components.schemeKind, UrlSchemeKind::Https);
    EXPECT_EQ(components.port, 8443u);

    UrlComponents untouched;
    // Values other than the defaults, so that a reset of the record would show as well as a wrong
    // fill.
    untouched.host = L"keep";
    untouched.port = 7;
    EXPECT_FALSE(ParseUrlComponents(L"", untouched));
    EXPECT_EQ(untouched.host, L"keep");
    EXPECT_EQ(untouched.port, 7u);

    // An uppercase scheme is recognized, and a file URL keeps its own kind although it names no
    // host. Text that is no URL still answers true with Other, so the return value does not prove
    // that a URL is valid.
    struct Case {
        const wchar_t* url;
        UrlSchemeKind kind;
    } kinds[] = {
        {L"http://h/", UrlSchemeKind::Http},
        {L"HTTPS://h/", UrlSchemeKind::Https},
        {L"file:///tmp/app.json", UrlSchemeKind::File},
        {L"ftp://h/", UrlSchemeKind::Other},
        {L"mailto:a@b.example", UrlSchemeKind::Other},
        {L"not a url", UrlSchemeKind::Other},
    };
    for (const Case& c : kinds) {
        UrlComponents parsed;
        EXPECT_TRUE(ParseUrlComponents(c.url, parsed)) << c.url;
        EXPECT_EQ(parsed.schemeKind, c.kind) << c.url;
    }

    UrlComponents kept;
    // A caller that wants only this URL's parts needs a fresh record. The port is 0 here and not
    // 80, as the text names none.
    kept.query = L"?old";
    EXPECT_TRUE(ParseUrlComponents(L"http://h/", kept));
    EXPECT_EQ(kept.query, L"?old") << "a URL without a query leaves the field as it was";
    EXPECT_EQ(kept.port, 0u);
}

TEST(UrlHelpersTest, TextWithoutAUtf8FormNamesNothingAndNeverThrows)
{
    // 0xD800 is half of a surrogate pair without its partner, so no UTF-8 form exists for it.
    const std::wstring lone_surrogate = std::wstring(L"/tmp/a") + static_cast<wchar_t>(0xD800);
    EXPECT_EQ(FilePathToFileUrl(lone_surrogate), L"");
    EXPECT_EQ(UrlFromUrlOrFilePath(lone_surrogate), L"");

    UrlComponents components;
    // True because the text is not empty, yet even the well-formed host before the bad character
    // is not reported.
    EXPECT_TRUE(ParseUrlComponents(L"https://h/" + lone_surrogate, components));
    EXPECT_EQ(components.host, L"");
    EXPECT_EQ(components.schemeKind, UrlSchemeKind::Other);
}

TEST(UrlHelpersTest, TextHelpers)
{
    EXPECT_TRUE(ContainsCvnText(L"cvns-protocol"));
    EXPECT_TRUE(ContainsCvnText(L"cvn"));
    EXPECT_FALSE(ContainsCvnText(L"CVN-protocol"));
    EXPECT_FALSE(ContainsCvnText(L"cv"));

    // The last character is two bytes in UTF-8 and each gets its own escape. A space becomes %20
    // rather than "+", and a real "+" becomes %2B.
    EXPECT_EQ(UrlEncode("a b+c/\xc3\xa9"), "a%20b%2Bc%2F%C3%A9");
    EXPECT_EQ(UrlEncode("-._~AZaz09"), "-._~AZaz09");
    // The length is given so that the NUL belongs to the text; without it the text would end after
    // "=".
    EXPECT_EQ(UrlEncode(std::string("%&=\0", 4)), "%25%26%3D%00");
    EXPECT_EQ(UrlEncode(""), "");

    EXPECT_EQ(PrefixQueryParametersWithDollars(L""), L"");
    EXPECT_EQ(PrefixQueryParametersWithDollars(L"a=1&b=2"), L"$$a=1&$$b=2");
    // An empty part still gets its prefix: "a=1&" splits into "a=1" and "". Only a wholly empty
    // query stays empty.
    EXPECT_EQ(PrefixQueryParametersWithDollars(L"a=1&"), L"$$a=1&$$");
    EXPECT_EQ(PrefixQueryParametersWithDollars(L"a&&b"), L"$$a&$$&$$b");
}

TEST(UrlHelpersTest, AppendsQueryTexts)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* query;
        const wchar_t* result;
    } cases[] = {
        {L"/p", L"?a=1", L"/p?a=1"},
        {L"/p?", L"a=1", L"/p?a=1"},
        {L"/p?x=2", L"a=1", L"/p?x=2&a=1"},
        {L"/p?x?", L"a=1", L"/p?x?&a=1"},
        {L"/p", L"", L"/p"},
        {L"/p", L"?", L"/p"},
        {L"/p", L"??a", L"/p??a"},
        // The query goes before a fragment, never into it.
        {L"https://h/app.json#top", L"a=1", L"https://h/app.json?a=1#top"},
        {L"https://h/app.json?x=2#top?y", L"a=1", L"https://h/app.json?x=2&a=1#top?y"},
        {L"https://h/app.json?#", L"a=1", L"https://h/app.json?a=1#"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppendQueryToUrl(c.url, c.query), c.result) << c.url << L" + " << c.query;
    }
}

TEST(UrlHelpersTest, EnsuresPathEndsWithSlash)
{
    // Query and fragment go only when a slash has to be added; user, password and port stay. In
    // the last row the path itself starts with "//": resolving it as a relative URL would turn
    // other.example into the host.
    struct Case {
        const char* url;
        const char* result;
    } cases[] = {
        {"https://u:p@h:81/release?x=1#f", "https://u:p@h:81/release/"},
        {"https://h/release/?x=1#f", "https://h/release/?x=1#f"},
        {"https://h", "https://h/"},
        {"https://h/a/b", "https://h/a/b/"},
        {"file:///tmp/dir", "file:///tmp/dir/"},
        {"https://h//other.example/a", "https://h//other.example/a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnsureUrlPathEndsWithSlash(GURL(c.url)).spec(), c.result) << c.url;
    }
    EXPECT_FALSE(EnsureUrlPathEndsWithSlash(GURL("nonsense")).is_valid());
}

}  // namespace
}  // namespace Utils::Network
