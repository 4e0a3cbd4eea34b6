// Standard, path and mailto URLs, canonicalised and rebuilt with replaced
// components.

#include "Utils/MatchPattern/url/MailtoUrlCanon.h"
#include "Utils/MatchPattern/url/PathUrlCanon.h"
#include "Utils/MatchPattern/url/StandardUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// Outcome of one canonicalisation. The positions in parsed index into spec, not into the input the
// URL was parsed from.
struct Result {
    std::string spec;
    bool valid = false;
    Parsed parsed;
};

// Marks an absent component with "<absent>", so a check can tell it from one that is present but
// empty.
std::string Text(const Result& r, const Component& c)
{
    return c.is_valid() ? r.spec.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len)) : "<absent>";
}

// Parses and canonicalises in one go, so an expectation covers both steps. The scheme type is
// passed in and not looked up from the scheme, which lets a made-up scheme such as "x" be tested
// with each type.
Result Standard(const std::string& input, SchemeType type)
{
    Parsed parsed;
    ParseStandardURL(input.data(), static_cast<int>(input.size()), &parsed);
    Result r;
    // The output writes into r.spec, so r has to exist first, and Complete() is called before the
    // caller reads the string.
    StdStringCanonOutput output(&r.spec);
    r.valid = CanonicalizeStandardURL(
        input.data(), static_cast<int>(input.size()), parsed, type, nullptr, &output, &r.parsed);
    output.Complete();
    return r;
}

// Same sequence as Standard(), but a path URL needs neither a scheme type nor a charset converter.
Result PathURL(const std::string& input)
{
    Parsed parsed;
    ParsePathURL(input.data(), static_cast<int>(input.size()), true, &parsed);
    Result r;
    StdStringCanonOutput output(&r.spec);
    r.valid = CanonicalizePathURL(input.data(), static_cast<int>(input.size()), parsed, &output, &r.parsed);
    output.Complete();
    return r;
}

Result Mailto(const std::string& input)
{
    Parsed parsed;
    ParseMailtoURL(input.data(), static_cast<int>(input.size()), &parsed);
    Result r;
    StdStringCanonOutput output(&r.spec);
    r.valid = CanonicalizeMailtoURL(input.data(), static_cast<int>(input.size()), parsed, &output, &r.parsed);
    output.Complete();
    return r;
}

TEST(StandardUrlCanonTest, DefaultPortForScheme)
{
    // The length decides what is compared: "httpx" with length 4 is seen as "http" and gives 80,
    // while length 5 matches nothing. "HTTP" gives -1 because callers are expected to pass a
    // scheme that is already lower case.
    const struct {
        const char* scheme;
        int len;
        int port;
    } cases[] = {
        {"http", 4, 80},
        {"https", 5, 443},
        {"ftp", 3, 21},
        {"ws", 2, 80},
        {"wss", 3, 443},
        {"file", 4, -1},
        {"", 0, -1},
        {"httpx", 4, 80},
        {"httpx", 5, -1},
        {"HTTP", 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.port, DefaultPortForScheme(c.scheme, c.len)) << c.scheme << " " << c.len;
    }
}

TEST(StandardUrlCanonTest, AuthorityPartsFollowTheSchemeType)
{
    const struct {
        const char* input;
        SchemeType type;
        const char* spec;
        bool valid;
    } cases[] = {
        {"http://u:p@H:80/a", SchemeType::HostPortAndUserInfo, "http://u:p@h/a", true},
        {"wss://h:443", SchemeType::HostPortAndUserInfo, "wss://h/", true},
        {"http://h:81", SchemeType::HostPortAndUserInfo, "http://h:81/", true},
        // User information does not count as an authority of these types.
        {"x://u:p@h:81/a", SchemeType::HostAndPort, "x://h:81/a", true},
        {"x://u:p@h:81/a", SchemeType::HostOnly, "x://h/a", true},
        {"x://u@/a", SchemeType::HostAndPort, "x:/a", false},
        {"x://:81/a", SchemeType::HostOnly, "x:/a", false},
        // An empty host with user information is written, but invalid.
        {"http://u@/a", SchemeType::HostPortAndUserInfo, "http://u@/a", false},
        // No authority: no path unless a query or ref asks for one.
        {"http:", SchemeType::HostPortAndUserInfo, "http:", false},
        {"http:?q", SchemeType::HostPortAndUserInfo, "http:/?q", false},
        {"http:#r", SchemeType::HostPortAndUserInfo, "http:/#r", false},
        // Every component is written even when the URL is invalid.
        {"ht%tp://h:8a/%00?q#r", SchemeType::HostPortAndUserInfo, "ht%tp://h:8a/%00?q#r", false},
    };
    for (const auto& c : cases) {
        const Result r = Standard(c.input, c.type);
        EXPECT_EQ(c.spec, r.spec) << c.input;
        EXPECT_EQ(c.valid, r.valid) << c.input;
    }

    // The slash supplied for a missing path must be recorded as a real path component, not just
    // appear in the text.
    const Result no_path = Standard("http://h", SchemeType::HostPortAndUserInfo);
    EXPECT_EQ("/", Text(no_path, no_path.parsed.path));
    // With neither authority, query nor ref no slash is supplied, so the path has to stay absent.
    const Result nothing = Standard("http:", SchemeType::HostPortAndUserInfo);
    EXPECT_FALSE(nothing.parsed.path.is_valid());
    EXPECT_FALSE(nothing.parsed.host.is_valid());
}

TEST(StandardUrlCanonTest, PathURLs)
{
    // Path URLs are changed very little: spaces, quotes and angle brackets stay, while control and
    // non-ASCII characters are escaped. A byte that is not valid UTF-8 becomes U+FFFD, written
    // "%EF%BF%BD", and the URL stays valid. Only the scheme makes a case fail here: an empty one,
    // or one starting with a digit, whose "1" is escaped to "%31".
    const struct {
        std::string input;
        const char* spec;
        bool valid;
    } cases[] = {
        {"data:text/plain,a b", "data:text/plain,a b", true},
        {"data:a\tb", "data:a%09b", true},
        {"data:\xC3\xA9", "data:%C3%A9", true},
        {"data:a\xFF?\xFF#\xFF", "data:a%EF%BF%BD?%EF%BF%BD#%EF%BF%BD", true},
        {"javascript:a<b>\"c\"#x y", "javascript:a<b>\"c\"#x y", true},
        {"Foo:", "foo:", true},
        {":x", ":x", false},
        {"1a:x", "%31a:x", false},
    };
    for (const auto& c : cases) {
        const Result r = PathURL(c.input);
        EXPECT_EQ(c.spec, r.spec) << c.input;
        EXPECT_EQ(c.valid, r.valid) << c.input;
        // Whatever follows the scheme is path, query or ref, so a host must not be reported, even
        // for the invalid inputs.
        EXPECT_FALSE(r.parsed.host.is_valid());
    }
}

TEST(StandardUrlCanonTest, MailtoURLs)
{
    // Mailto is stricter than the path URLs above: the space, angle brackets and quote that are
    // kept there are escaped here, and a bad UTF-8 byte in the path makes the URL invalid as well
    // as being replaced.
    const struct {
        std::string input;
        const char* spec;
        bool valid;
    } cases[] = {
        {"mailto:x y", "mailto:x%20y", true},
        {"mailto:a<b>", "mailto:a%3Cb%3E", true},
        {"mailto:{|}\"`", "mailto:%7B%7C%7D%22%60", true},
        {"mailto:a#r", "mailto:a#r", true},
        {"mailto:a?subject=a b", "mailto:a?subject=a%20b", true},
        {"MAILTO:", "mailto:", true},
        {"mailto:\xC3\xA9", "mailto:%C3%A9", true},
        {"mailto:a\xFF", "mailto:a%EF%BF%BD", false},
    };
    for (const auto& c : cases) {
        const Result r = Mailto(c.input);
        EXPECT_EQ(c.spec, r.spec) << c.input;
        EXPECT_EQ(c.valid, r.valid) << c.input;
        // A '#' does not start a ref in a mailto URL. In "mailto:a#r" it stays part of the path
        // text, so the ref is absent in each case.
        EXPECT_FALSE(r.parsed.ref.is_valid()) << c.input;
    }
}

TEST(StandardUrlCanonTest, ReplaceComponentsOfAStandardURL)
{
    // The replacers take canonical text with the positions that belong to it, so the base is
    // canonicalised first and its own spec and parsed are passed on together.
    const Result base = Standard("http://u@h:81/a?q#r", SchemeType::HostPortAndUserInfo);
    ASSERT_TRUE(base.valid);

    // The generic parameter lets one lambda serve narrow and wide replacements; the argument type
    // picks the ReplaceStandardURL overload. The base is captured by reference and reused
    // unchanged for each replacement.
    auto replace = [&base](const auto& replacements) {
        Result r;
        StdStringCanonOutput output(&r.spec);
        r.valid = ReplaceStandardURL(
            base.spec.data(), base.parsed, replacements, SchemeType::HostPortAndUserInfo, nullptr, &output, &r.parsed);
        output.Complete();
        return r;
    };

    // Port 80 is the default for http, so replacing ":81" with it removes the port from the result
    // altogether. Clearing the ref also removes its '#'.
    Replacements<char> port_and_ref;
    const std::string port = "80";
    // The component is relative to the override's own buffer, not to the base URL. The text sits
    // in a named string so that it is still alive when replace() reads it.
    port_and_ref.SetPort(port.data(), Component(0, 2));
    port_and_ref.ClearRef();
    const Result new_port = replace(port_and_ref);
    EXPECT_EQ("http://u@h/a?q", new_port.spec);
    EXPECT_TRUE(new_port.valid);

    // An absent host is made empty first; either way the URL is invalid.
    Replacements<char> cleared_host;
    cleared_host.ClearHost();
    EXPECT_FALSE(replace(cleared_host).valid);
    Replacements<char> empty_host;
    empty_host.SetHost("", Component(0, 0));
    EXPECT_FALSE(replace(empty_host).valid);

    Replacements<wchar_t> wide;
    const std::wstring path = std::wstring(L"/x\u20AC") + static_cast<wchar_t>(0xDC00);
    wide.SetPath(path.data(), Component(0, static_cast<int>(path.size())));
    const std::wstring host = L"Other";
    // Overrides are canonicalised like parsed text, so "Other" comes out in lower case. User info,
    // port, query and ref were not overridden and come from the base.
    wide.SetHost(host.data(), Component(0, 5));
    const Result wide_result = replace(wide);
    EXPECT_EQ("http://u@other:81/x%E2%82%AC%EF%BF%BD?q#r", wide_result.spec);
    EXPECT_TRUE(wide_result.valid);
}

TEST(StandardUrlCanonTest, ReplaceComponentsOfPathAndMailtoURLs)
{
    // The new query keeps its space, as path URLs do, and the path "a" is carried over from the
    // base.
    const Result path_base = PathURL("data:a?b#c");
    Replacements<char> path_replacements;
    const std::string query = "x y";
    path_replacements.SetQuery(query.data(), Component(0, 3));
    path_replacements.ClearRef();
    Result path_result;
    StdStringCanonOutput path_output(&path_result.spec);
    path_result.valid =
        ReplacePathURL(path_base.spec.data(), path_base.parsed, path_replacements, &path_output, &path_result.parsed);
    path_output.Complete();
    EXPECT_EQ("data:a?x y", path_result.spec);
    EXPECT_TRUE(path_result.valid);

    // Wide overrides on a mailto base follow the mailto rules: "c d" is escaped to "c%20d", and
    // clearing the query drops "?subject=x" along with its question mark.
    const Result mailto_base = Mailto("mailto:a@b?subject=x");
    Replacements<wchar_t> mailto_replacements;
    const std::wstring to = L"c d";
    mailto_replacements.SetPath(to.data(), Component(0, 3));
    mailto_replacements.ClearQuery();
    Result mailto_result;
    StdStringCanonOutput mailto_output(&mailto_result.spec);
    mailto_result.valid = ReplaceMailtoURL(
        mailto_base.spec.data(), mailto_base.parsed, mailto_replacements, &mailto_output, &mailto_result.parsed);
    mailto_output.Complete();
    EXPECT_EQ("mailto:c%20d", mailto_result.spec);
    EXPECT_TRUE(mailto_result.valid);
}

}  // namespace
}  // namespace url
