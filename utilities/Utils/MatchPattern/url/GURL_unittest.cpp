#include "Utils/MatchPattern/url/GURL.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring WidenGurl(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

struct ConstructionCase {
    const char* input;
    bool valid;
    const char* spec;  // possibly_invalid_spec
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* ref;
};

const ConstructionCase kConstructionCases[] = {
    {"http://user:pass@Example.COM:8080/a/./b/../c?q=1#frag", true, "http://user:pass@example.com:8080/a/c?q=1#frag",
        "http", "user", "pass", "example.com", "8080", "/a/c", "q=1", "frag"},
    {"  HTTP://h/p  ", true, "http://h/p", "http", "", "", "h", "", "/p", "", ""},
    {"ht\ttp://h\n/p\r", true, "http://h/p", "http", "", "", "h", "", "/p", "", ""},
    // Default ports are dropped, other ports kept without leading zeros.
    {"http://h:80/", true, "http://h/", "http", "", "", "h", "", "/", "", ""},
    {"http://h:0080", true, "http://h/", "http", "", "", "h", "", "/", "", ""},
    {"https://h:443/x", true, "https://h/x", "https", "", "", "h", "", "/x", "", ""},
    {"ws://h:80/", true, "ws://h/", "ws", "", "", "h", "", "/", "", ""},
    {"wss://h:443/", true, "wss://h/", "wss", "", "", "h", "", "/", "", ""},
    {"ftp://h:21/", true, "ftp://h/", "ftp", "", "", "h", "", "/", "", ""},
    {"https://h:80/", true, "https://h:80/", "https", "", "", "h", "80", "/", "", ""},
    {"http://h:0443/", true, "http://h:443/", "http", "", "", "h", "443", "/", "", ""},
    {"http://h:65536/", false, "http://h:65536/", "http", "", "", "h", "65536", "/", "", ""},
    {"http://0x7f.1/", true, "http://127.0.0.1/", "http", "", "", "127.0.0.1", "", "/", "", ""},
    {"http://[0:0::1]:8080/", true, "http://[::1]:8080/", "http", "", "", "[::1]", "8080", "/", "", ""},
    {"http://h/a b?c d#e f", true, "http://h/a%20b?c%20d#e%20f", "http", "", "", "h", "", "/a%20b", "c%20d", "e%20f"},
    // A standard URL needs a host.
    {"http://", false, "http:", "http", "", "", "", "", "", "", ""},
    {"http://u@/p", false, "http://u@/p", "http", "u", "", "", "", "/p", "", ""},
    // A space in a host is escaped; a host holding '%' is refused.
    {"http://a b/", true, "http://a%20b/", "http", "", "", "a%20b", "", "/", "", ""},
    {"http://a%41/", false, "http:///", "http", "", "", "", "", "/", "", ""},
    {"file:", true, "file:///", "file", "", "", "", "", "/", "", ""},
    {"FILE://Server/a/../b", true, "file://server/b", "file", "", "", "server", "", "/b", "", ""},
    // A mailto: URL has no ref: '#' belongs to the query.
    {"mailto:x y?subject=a b#r", true, "mailto:x%20y?subject=a%20b%23r", "mailto", "", "", "", "", "x%20y",
        "subject=a%20b%23r", ""},
    {"about:blank", true, "about:blank", "about", "", "", "", "", "blank", "", ""},
    {"data:text/plain,a b", true, "data:text/plain,a b", "data", "", "", "", "", "text/plain,a b", "", ""},
    {"javascript:void(0)", true, "javascript:void(0)", "javascript", "", "", "", "", "void(0)", "", ""},
    {"1http://h/", false, "%31http://h/", "%31http", "", "", "", "", "//h/", "", ""},
    // Without a scheme nothing is written.
    {"", false, "", "", "", "", "", "", "", "", ""},
    {"example.com/path", false, "", "", "", "", "", "", "", "", ""},
};

TEST(GURLTest, ConstructionFromNarrowAndWideText)
{
    for (const ConstructionCase& c : kConstructionCases) {
        for (const GURL& url : {GURL(c.input), GURL(WidenGurl(c.input))}) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(c.valid, url.is_valid());
            EXPECT_EQ(c.spec, url.possibly_invalid_spec());
            EXPECT_EQ(c.valid ? c.spec : "", url.spec());
            EXPECT_EQ(c.scheme, url.scheme());
            EXPECT_EQ(c.username, url.username());
            EXPECT_EQ(c.password, url.password());
            EXPECT_EQ(c.host, url.host());
            EXPECT_EQ(c.port, url.port());
            EXPECT_EQ(c.path, url.path());
            EXPECT_EQ(c.query, url.query());
            EXPECT_EQ(c.ref, url.ref());
            EXPECT_EQ(std::string(c.host), url.host_piece().as_string());
            EXPECT_EQ(std::string(c.path), url.path_piece().as_string());
        }
    }
}

TEST(GURLTest, NarrowTextKeepsUTF8LettersAtItsEnds)
{
    const GURL narrow("http://h/caf\xC3\xA9");
    const GURL wide(std::wstring(L"http://h/caf\u00E9"));
    EXPECT_TRUE(narrow.is_valid());
    EXPECT_EQ("http://h/caf%C3%A9", narrow.spec());
    EXPECT_EQ(narrow, wide);

    // Only controls and space are trimmed, never bytes of a UTF-8 letter,
    // in whole URLs, file: URLs and references alike.
    EXPECT_EQ("foo:%C3%A9", GURL("foo:\xC3\xA9 ").spec());
    EXPECT_EQ("file:///caf%C3%A9", GURL("file:///caf\xC3\xA9\x01").spec());
    EXPECT_EQ("http://h/%C3%A9x%C3%A9", GURL("http://h/").Resolve("\xC3\xA9x\xC3\xA9").spec());
    EXPECT_EQ("http://h/a#%C3%A9", GURL("http://h/a").Resolve(" #\xC3\xA9 ").spec());
    EXPECT_EQ("foo:%C3%A9 ", GURL("foo:\xC3\xA9 ", GURL::KeepTrailingWhitespace()).spec());
}

TEST(GURLTest, TrailingSpacesOfPathURLsAreTrimmedUnlessAsked)
{
    EXPECT_EQ("about:blank", GURL("about:blank  ").spec());
    EXPECT_EQ("about:blank  ", GURL(std::string("about:blank  "), GURL::KeepTrailingWhitespace()).spec());
    EXPECT_EQ("http://h/", GURL(std::string("http://h/  "), GURL::KeepTrailingWhitespace()).spec());
}

TEST(GURLTest, InvalidURLKeepsItsTextForComparisonAndPrinting)
{
    const GURL a("http://h:8a/");
    const GURL b("http://h:8a/");
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ("", a.spec());
    EXPECT_EQ("http://h:8a/", a.possibly_invalid_spec());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, "http://h:8a/");
    std::ostringstream out;
    out << a;
    EXPECT_EQ("http://h:8a/", out.str());

    const GURL empty;
    EXPECT_FALSE(empty.is_valid());
    EXPECT_EQ("", empty.spec());
    EXPECT_FALSE(empty.has_scheme());
}

TEST(GURLTest, CopiesAreDeepAndMovedFromValuesAreEmpty)
{
    GURL source("filesystem:http://h/temporary/a?q#r");
    ASSERT_TRUE(source.is_valid());
    ASSERT_NE(nullptr, source.inner_url());

    const GURL copy(source);
    EXPECT_EQ(source, copy);
    ASSERT_NE(nullptr, copy.inner_url());
    EXPECT_NE(source.inner_url(), copy.inner_url());
    EXPECT_EQ("/temporary", copy.inner_url()->path());

    GURL assigned("http://other/");
    assigned = source;
    ASSERT_NE(nullptr, assigned.inner_url());
    EXPECT_EQ("h", assigned.inner_url()->host());
    assigned = GURL("http://plain/");
    EXPECT_EQ(nullptr, assigned.inner_url());

    GURL moved(std::move(source));
    EXPECT_TRUE(moved.is_valid());
    ASSERT_NE(nullptr, moved.inner_url());
    EXPECT_FALSE(source.is_valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ("", source.possibly_invalid_spec());
    EXPECT_FALSE(source.has_scheme());
    EXPECT_FALSE(source.has_path());
    EXPECT_EQ(nullptr, source.inner_url());

    GURL move_assigned;
    move_assigned = std::move(moved);
    EXPECT_EQ("filesystem:http://h/temporary/a?q#r", move_assigned.spec());
    EXPECT_FALSE(moved.is_valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(nullptr, moved.inner_url());

    GURL swapped("http://x/");
    swapped.Swap(&move_assigned);
    EXPECT_EQ("http://x/", move_assigned.spec());
    EXPECT_NE(nullptr, swapped.inner_url());
}

TEST(GURLTest, CanonicalSpecConstructorsTakeTextAndComponentsAsGiven)
{
    const GURL source("filesystem:http://h/temporary/a#r");
    const std::string& spec = source.spec();
    const GURL from_pointer(spec.data(), spec.size(), source.parsed_for_possibly_invalid_spec(), true);
    const GURL from_string(spec, source.parsed_for_possibly_invalid_spec(), true);
    for (const GURL* url : {&from_pointer, &from_string}) {
        EXPECT_TRUE(url->is_valid());
        EXPECT_EQ(source, *url);
        EXPECT_EQ("/a", url->path());
        ASSERT_NE(nullptr, url->inner_url());
        EXPECT_EQ("/temporary", url->inner_url()->path());
    }

    // The flag is taken as given; only a filesystem: URL without inner
    // components cannot be valid.
    const GURL flagged_invalid(std::string("http://h/"), GURL("http://h/").parsed_for_possibly_invalid_spec(), false);
    EXPECT_FALSE(flagged_invalid.is_valid());
    EXPECT_EQ("h", flagged_invalid.host());
    url::Parsed no_inner = source.parsed_for_possibly_invalid_spec();
    no_inner.clear_inner_parsed();
    const GURL without_inner(spec, no_inner, true);
    EXPECT_FALSE(without_inner.is_valid());
    EXPECT_EQ(nullptr, without_inner.inner_url());
}

TEST(GURLTest, FileSystemURLHasInnerURLOverTheWholeText)
{
    const GURL url("filesystem:http://user@h:81/temporary/dir/f?q#r");
    ASSERT_TRUE(url.is_valid());
    EXPECT_EQ("filesystem:http://h:81/temporary/dir/f?q#r", url.spec());
    EXPECT_EQ("/dir/f", url.path());
    EXPECT_EQ("q", url.query());
    EXPECT_EQ("r", url.ref());
    const GURL* inner = url.inner_url();
    ASSERT_NE(nullptr, inner);
    EXPECT_TRUE(inner->is_valid());
    EXPECT_EQ(url.spec(), inner->spec());
    EXPECT_EQ("http", inner->scheme());
    EXPECT_EQ("h", inner->host());
    EXPECT_EQ("81", inner->port());
    EXPECT_EQ("/temporary", inner->path());
    EXPECT_FALSE(inner->has_query());
    EXPECT_TRUE(url.DomainIs("h"));

    for (const char* invalid :
        {"filesystem:", "filesystem:mailto:a@b", "filesystem:filesystem:http://h/t/", "filesystem:http://h/"}) {
        const GURL bad(invalid);
        EXPECT_FALSE(bad.is_valid()) << invalid;
        EXPECT_EQ(nullptr, bad.inner_url()) << invalid;
        EXPECT_FALSE(bad.DomainIs("h")) << invalid;
    }
}

struct ResolveCase {
    const char* base;
    const char* reference;
    const char* expected;  // "" for an invalid result
};

TEST(GURLTest, ResolveAgainstATableOfBases)
{
    const ResolveCase cases[] = {
        // Dot segments and paths.
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h/a/b", "./c", "http://h/a/c"},
        {"http://h/a/b", "../c", "http://h/c"},
        {"http://h/a/b", "../../../c", "http://h/c"},
        {"http://h/a/b", "/c", "http://h/c"},
        {"http://h/a/b", "c/../d", "http://h/a/d"},
        {"http://h/a/b", "..\\c\\d", "http://h/c/d"},
        {"http://h/a/b", ".", "http://h/a/"},
        {"http://h/a/b/", "..", "http://h/a/"},
        // Query and fragment only.
        {"http://h/a/b", "?q", "http://h/a/b?q"},
        {"http://h/a/b?x", "?q#f", "http://h/a/b?q#f"},
        {"http://h/a/b", "#f", "http://h/a/b#f"},
        {"http://h/a/b?x#old", "#f", "http://h/a/b?x#f"},
        {"http://h/a/b?x#old", "", "http://h/a/b?x"},
        {"http://h/a/b?x#old", "   ", "http://h/a/b?x"},
        // Scheme-relative: everything but the scheme comes from the reference.
        {"http://u:p@h:81/a/b?x#y", "//other/x", "http://other/x"},
        {"https://h/a", "//other:443/x?q#f", "https://other/x?q#f"},
        {"http://h/a", "//", ""},
        // The base scheme without slashes or with one slash is relative.
        {"http://h/a/b", "http:c", "http://h/a/c"},
        {"http://h/a/b", "HTTP:/c", "http://h/c"},
        {"http://h/a/b", "http://other/c", "http://other/c"},
        {"http://h/a/b", "https:c", "https://c/"},
        {"http://h/a/b", "ftp://f/x", "ftp://f/x"},
        {"http://h/a/b", "about:blank", "about:blank"},
        // Bases that are not hierarchical take only fragments.
        {"about:blank", "#f", "about:blank#f"},
        {"about:blank", "c", ""},
        {"about:blank", "", ""},
        {"about:blank", "#a:b", ""},
        {"about:blank", "http://h/", "http://h/"},
        // A mailto: URL has no ref: what follows '#' is written as a mailto:
        // URL reads it.
        {"mailto:a@b", "#f", "mailto:a@b#f"},
        {"mailto:a@b", "#{|}", "mailto:a@b#%7B%7C%7D"},
        {"mailto:a@b?x", "?y", ""},
        // File URLs.
        {"file:///a/b", "c", "file:///a/c"},
        {"file:///a/b", "../../c", "file:///c"},
        {"file:///a/b", "//server/x", "file://server/x"},
        {"file:///a/b", "///x", "file:///x"},
        {"file:///a/b", "/", "file:///"},
        {"file://server/a/b", "/c", "file://server/c"},
        // Without a host, a path that would start with "//" keeps one slash,
        // as the text would read back anyway.
        {"file:///a/b", "..//c", "file:///c"},
        {"file://server/a/b", "..//c", "file://server//c"},
        {"file:///a/b", "?q", "file:///a/b?q"},
        // A non-standard scheme with an authority resolves like a standard one.
        {"foo://h/a/b", "c", "foo://h/a/c"},
        {"foo:///a/b", "c", "foo:///a/c"},
        {"foo:///", "c", ""},
        {"filesystem:http://h/temporary/a/b", "c", "filesystem:http://h/temporary/a/c"},
        {"filesystem:http://h/temporary/a/b", "filesystem:http://x/persistent/y", "filesystem:http://x/persistent/y"},
        // A filesystem: URL is never made of a host alone.
        {"filesystem:http://h/temporary/a/b", "//z", ""},
        // An invalid resolved path makes the result invalid.
        {"http://h/a/b", "%00", ""},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        const GURL base(c.base);
        ASSERT_TRUE(base.is_valid());
        for (const GURL& resolved : {base.Resolve(c.reference), base.Resolve(WidenGurl(c.reference))}) {
            EXPECT_EQ(*c.expected != '\0', resolved.is_valid());
            EXPECT_EQ(c.expected, resolved.possibly_invalid_spec());
        }
    }
}

TEST(GURLTest, ResolveOnInvalidBaseGivesEmptyInvalidURL)
{
    const GURL invalid("http://h:8a/");
    const GURL resolved = invalid.Resolve("c");
    EXPECT_FALSE(resolved.is_valid());
    EXPECT_EQ("", resolved.possibly_invalid_spec());

    const GURL resolved_filesystem = GURL("filesystem:http://h/temporary/a").Resolve("b");
    ASSERT_TRUE(resolved_filesystem.is_valid());
    ASSERT_NE(nullptr, resolved_filesystem.inner_url());
    EXPECT_EQ("/temporary", resolved_filesystem.inner_url()->path());
}

TEST(GURLTest, ReplaceComponents)
{
    const GURL url("http://u:p@h:8080/a/b?q#r");

    GURL::Replacements path_and_query;
    const std::string new_path = "/x y";
    path_and_query.SetPath(new_path.data(), url::Component(0, static_cast<int>(new_path.size())));
    path_and_query.ClearQuery();
    EXPECT_EQ("http://u:p@h:8080/x%20y#r", url.ReplaceComponents(path_and_query).spec());

    // A new scheme is applied first; the default port of the new scheme goes.
    const std::string https = "https";
    GURL::Replacements scheme;
    scheme.SetScheme(https.data(), url::Component(0, 5));
    EXPECT_EQ("https://u:p@h:8080/a/b?q#r", url.ReplaceComponents(scheme).spec());
    EXPECT_EQ("https://h/", GURL("http://h:443/").ReplaceComponents(scheme).spec());
    const std::string foo = "foo";
    GURL::Replacements to_path_url;
    to_path_url.SetScheme(foo.data(), url::Component(0, 3));
    EXPECT_EQ("foo://u:p@h:8080/a/b?q#r", url.ReplaceComponents(to_path_url).spec());

    // A standard URL without a host is invalid, but its text is kept.
    GURL::Replacements no_host;
    no_host.ClearHost();
    const GURL hostless = url.ReplaceComponents(no_host);
    EXPECT_FALSE(hostless.is_valid());
    EXPECT_EQ("http://u:p@:8080/a/b?q#r", hostless.possibly_invalid_spec());

    // Wide replacements are converted; a lone surrogate becomes U+FFFD.
    GURL::ReplacementsW wide;
    const std::wstring wide_path = std::wstring(L"/\u00E9") + static_cast<wchar_t>(0xD800);
    wide.SetPath(wide_path.data(), url::Component(0, static_cast<int>(wide_path.size())));
    const GURL replaced = url.ReplaceComponents(wide);
    EXPECT_TRUE(replaced.is_valid());
    EXPECT_EQ("/%C3%A9%EF%BF%BD", replaced.path());

    EXPECT_EQ("", GURL("http://h:8a/").ReplaceComponents(path_and_query).possibly_invalid_spec());
}

TEST(GURLTest, GetOrigin)
{
    const struct {
        const char* input;
        const char* origin;
    } cases[] = {
        {"http://u:p@h:8080/a?b#c", "http://h:8080/"},
        {"https://h:443/a", "https://h/"},
        {"file:///a/b", "file:///"},
        {"filesystem:http://h:81/temporary/a?q", "http://h:81/"},
        {"filesystem:file:///temporary/a", "file:///"},
        {"about:blank", ""},
        {"mailto:a@b", ""},
        {"http://h:8a/", ""},
    };
    for (const auto& c : cases) {
        for (const GURL& url : {GURL(c.input), GURL(WidenGurl(c.input))}) {
            const GURL origin = url.GetOrigin();
            EXPECT_EQ(c.origin, origin.possibly_invalid_spec()) << c.input;
            EXPECT_EQ(*c.origin != '\0', origin.is_valid()) << c.input;
        }
    }
}

TEST(GURLTest, DerivedURLs)
{
    const GURL url("http://u:p@h/a/b.txt?c#d");
    EXPECT_EQ("http://h/a/b.txt?c", url.GetAsReferrer().spec());
    const GURL plain("https://h/a");
    EXPECT_EQ(plain, plain.GetAsReferrer());
    EXPECT_FALSE(GURL("ftp://h/a").GetAsReferrer().is_valid());

    EXPECT_EQ("http://u:p@h/", url.GetWithEmptyPath().spec());
    EXPECT_FALSE(GURL("about:blank").GetWithEmptyPath().is_valid());
    EXPECT_EQ("http://u:p@h/a/", url.GetWithoutFilename().spec());

    EXPECT_EQ("/a/b.txt?c", url.PathForRequest());
    EXPECT_EQ("/b?c", GURL("http://h/b?c#d").PathForRequestPiece().as_string());
    EXPECT_EQ("/b", GURL("http://h/b").PathForRequest());
    EXPECT_EQ("b.txt", url.ExtractFileName());
    EXPECT_EQ("f", GURL("http://h/d/f;p=1").ExtractFileName());

    EXPECT_EQ("u:p@h/a/b.txt?c", url.GetContent());
    EXPECT_EQ("alert(1)#x", GURL("javascript:alert(1)#x").GetContent());
    EXPECT_EQ("", GURL("http://h:8a/").GetContent());
}

TEST(GURLTest, PathForRequestWithoutPathReportsAndIsEmpty)
{
    TestSupport::CheckReports reports;
    EXPECT_EQ("", GURL("about:").PathForRequest());
    ASSERT_EQ(1u, reports.Messages().size());
    EXPECT_EQ(
        "Check failed: [parsed_.path.len > 0] Canonical path for requests should be non-empty", reports.Messages()[0]);
}

TEST(GURLTest, Ports)
{
    const struct {
        const char* input;
        int int_port;
        int effective_port;
    } cases[] = {
        {"http://h/", -1, 80},
        {"https://h/", -1, 443},
        {"ftp://h/", -1, 21},
        {"file:///a", -1, -1},
        {"foo://h/", -1, -1},
        {"http://h:81/", 81, 81},
        {"http://h:8a/", -2, -2},
        {"http://h:0/", 0, 0},
        {"quic-transport://h/", -1, -1},
    };
    for (const auto& c : cases) {
        const GURL url(c.input);
        EXPECT_EQ(c.int_port, url.IntPort()) << c.input;
        EXPECT_EQ(c.effective_port, url.EffectiveIntPort()) << c.input;
    }
}

TEST(GURLTest, SchemeTests)
{
    const GURL http("http://h/");
    EXPECT_TRUE(http.SchemeIs("http"));
    EXPECT_FALSE(http.SchemeIs(""));
    EXPECT_FALSE(http.SchemeIs("https"));
    EXPECT_TRUE(GURL().SchemeIs(""));
    EXPECT_TRUE(http.SchemeIsHTTPOrHTTPS());
    EXPECT_TRUE(GURL("wss://h/").SchemeIsWSOrWSS());
    EXPECT_FALSE(GURL("ftp://h/").SchemeIsHTTPOrHTTPS());
    EXPECT_TRUE(http.IsStandard());
    EXPECT_FALSE(GURL("about:blank").IsStandard());

    EXPECT_TRUE(GURL("https://h/").SchemeIsCryptographic());
    EXPECT_TRUE(GURL("wss://h/").SchemeIsCryptographic());
    EXPECT_FALSE(http.SchemeIsCryptographic());
    EXPECT_FALSE(GURL().SchemeIsCryptographic());
}

TEST(GURLTest, SchemeIsCryptographicReportsSchemesThatAreNotLowerCaseASCII)
{
    TestSupport::CheckReports reports;
    EXPECT_TRUE(GURL::SchemeIsCryptographic("https"));
    EXPECT_TRUE(reports.Messages().empty());

    EXPECT_FALSE(GURL::SchemeIsCryptographic("HTTPS"));
    // The escaped scheme of an invalid URL is ASCII but not lower case.
    EXPECT_FALSE(GURL("\xC3\xA9://h/").SchemeIsCryptographic());
    EXPECT_FALSE(GURL::SchemeIsCryptographic("\xC3\xA9"));
    const std::vector<std::string> expected = {
        "Check failed: [base::ToLowerASCII(lower_ascii_scheme) == lower_ascii_scheme] ",
        "Check failed: [base::ToLowerASCII(lower_ascii_scheme) == lower_ascii_scheme] ",
        "Check failed: [base::IsStringASCII(lower_ascii_scheme)] ",
    };
    EXPECT_EQ(expected, reports.Messages());
}

TEST(GURLTest, HostTests)
{
    EXPECT_EQ("::1", GURL("http://[::1]/").HostNoBrackets());
    EXPECT_EQ("h", GURL("http://h/").HostNoBrackets());
    EXPECT_EQ("", GURL("http://[]/").HostNoBrackets());

    EXPECT_TRUE(GURL("http://10.0.0.1/").HostIsIPAddress());
    EXPECT_TRUE(GURL("http://[::1]/").HostIsIPAddress());
    EXPECT_FALSE(GURL("http://example.com/").HostIsIPAddress());

    const GURL url("http://www.example.com/");
    EXPECT_TRUE(url.DomainIs("example.com"));
    EXPECT_TRUE(url.DomainIs("www.example.com"));
    EXPECT_FALSE(url.DomainIs("ample.com"));
    EXPECT_TRUE(GURL("http://example.com./").DomainIs("example.com"));
    EXPECT_FALSE(GURL("http://h:8a/").DomainIs("h"));
}

TEST(GURLTest, AboutURLs)
{
    for (const char* yes : {"about:blank", "about:blank/", "about:blank?x", "about:blank#r"}) {
        EXPECT_TRUE(GURL(yes).IsAboutBlank()) << yes;
    }
    for (const char* no : {"about:blankx", "about:blank//", "about://h/blank", "http://blank/", "about:srcdoc"}) {
        EXPECT_FALSE(GURL(no).IsAboutBlank()) << no;
    }
    EXPECT_TRUE(GURL("about:srcdoc").IsAboutSrcdoc());
}

TEST(GURLTest, ComparisonsAndEqualsIgnoringRef)
{
    EXPECT_TRUE(GURL("http://h/a#x").EqualsIgnoringRef(GURL("http://h/a#y")));
    EXPECT_TRUE(GURL("http://h/a").EqualsIgnoringRef(GURL("http://h/a#")));
    EXPECT_FALSE(GURL("http://h/a?q").EqualsIgnoringRef(GURL("http://h/a#q")));

    EXPECT_TRUE(GURL("http://h/a") < GURL("http://h/b"));
    EXPECT_TRUE(GURL("http://h/a") < GURL("http://h/aa"));
    EXPECT_TRUE(GURL("http://h/b") > GURL("http://h/a"));
    EXPECT_TRUE(GURL("http://H/") == GURL("http://h/"));
    EXPECT_TRUE("http://h/" == GURL("http://H"));
    EXPECT_TRUE(GURL("http://h/") != "http://h");
}

}  // namespace
