/*
 * Checks URLPattern through its public interface, mostly with tables of pattern texts and expected
 * outcomes. The tests go from parse results to the stored parts, then to matching URLs, and
 * finally to relations between two patterns. Table loops build new patterns for each row and add
 * the row's text to the failure message, so rows do not influence one another and a failing one
 * can be found. Behaviour that needs other masks or a sequence of setter calls is tested outside
 * the tables.
 */
#include "Utils/MatchPattern/extensions/common/URLPattern.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using PR = URLPattern::ParseResult;

// The usual mask, 1 | 2 | 4 = 7. It leaves out ftp on purpose in several rows, so that a
// well-known scheme can be refused by the mask alone.
constexpr int kHttpHttpsFile = URLPattern::SCHEME_HTTP | URLPattern::SCHEME_HTTPS | URLPattern::SCHEME_FILE;

TEST(URLPatternTest, ParseResults)
{
    struct Case {
        const char* pattern;
        int mask;
        PR result;
    } cases[] = {
        {"https://host/*", kHttpHttpsFile, PR::kSuccess},
        {"<all_urls>", URLPattern::SCHEME_NONE, PR::kSuccess},
        {"host/*", kHttpHttpsFile, PR::kMissingSchemeSeparator},
        {"ftp://host/*", kHttpHttpsFile, PR::kInvalidScheme},
        {"HTTPS://host/*", kHttpHttpsFile, PR::kInvalidScheme},
        {"cvn://host/*", kHttpHttpsFile, PR::kInvalidScheme},
        {"http:/host/*", kHttpHttpsFile, PR::kWrongSchemeType},
        {"*:host/*", kHttpHttpsFile, PR::kWrongSchemeType},
        {"data://x", URLPattern::SCHEME_ALL, PR::kWrongSchemeType},
        {"data:", URLPattern::SCHEME_ALL, PR::kEmptyHost},
        {"data:text/plain,*", URLPattern::SCHEME_ALL, PR::kSuccess},
        {"https://", kHttpHttpsFile, PR::kEmptyHost},
        {"https:///x", kHttpHttpsFile, PR::kEmptyHost},
        {"https://*./x", kHttpHttpsFile, PR::kEmptyHost},
        {"https://[]/x", kHttpHttpsFile, PR::kEmptyHost},
        {"https://:80/x", kHttpHttpsFile, PR::kEmptyHost},
        {"https://a*b/*", kHttpHttpsFile, PR::kInvalidHostWildcard},
        {"https://*.a*/*", kHttpHttpsFile, PR::kInvalidHostWildcard},
        {"https://host", kHttpHttpsFile, PR::kEmptyPath},
        {"https://host:99999/*", kHttpHttpsFile, PR::kInvalidPort},
        {"https://host:65536/*", kHttpHttpsFile, PR::kInvalidPort},
        {"https://host:/*", kHttpHttpsFile, PR::kInvalidPort},
        {"https://host:-1/*", kHttpHttpsFile, PR::kInvalidPort},
        {"https://host:8x/*", kHttpHttpsFile, PR::kInvalidPort},
        {"*://host:80/*", kHttpHttpsFile, PR::kInvalidPort},
        {"https://host:65535/*", kHttpHttpsFile, PR::kSuccess},
        {"https://host:*/*", kHttpHttpsFile, PR::kSuccess},
        {"https://[::1/*", kHttpHttpsFile, PR::kInvalidHost},
        {"https://[::1]x/*", kHttpHttpsFile, PR::kInvalidHost},
        {"https://[::1]:8080/*", kHttpHttpsFile, PR::kSuccess},
        {"https://a%b/*", kHttpHttpsFile, PR::kInvalidHost},
        {"https://1.2.3.999/*", kHttpHttpsFile, PR::kInvalidHost},
        {"file://host:80/", kHttpHttpsFile, PR::kSuccess},
        {"file://", kHttpHttpsFile, PR::kEmptyHost},
        {"file:///", URLPattern::SCHEME_HTTP, PR::kInvalidScheme},
    };
    for (const Case& c : cases) {
        // A new object is needed for each row, because Parse keeps the mask and parts of an
        // earlier parse, and a "*" scheme narrows the mask for good.
        URLPattern pattern(c.mask);
        EXPECT_EQ(pattern.Parse(c.pattern), c.result) << c.pattern;
    }
}

// Compares each stored part and then the printed text, which may differ from the input: the host
// is lower-cased and a file pattern loses its host. The port "0443" is expected to keep its zero.
TEST(URLPatternTest, ParsedPartsAndTextForm)
{
    struct Case {
        const char* pattern;
        const char* scheme;
        const char* host;
        // Separate from the host because the wildcard is not part of the stored host text:
        // "*.EXAMPLE.com" is expected as "example.com" with this set to true.
        bool subdomains;
        const char* port;
        const char* path;
        const char* text;
    } cases[] = {
        {"https://[::1]:8080/*", "https", "[::1]", false, "8080", "/*", "https://[::1]:8080/*"},
        {"http://*.EXAMPLE.com/a?b", "http", "example.com", true, "*", "/a?b", "http://*.example.com/a?b"},
        {"*://*/*", "*", "", true, "*", "/*", "*://*/*"},
        {"https://host:0443/x", "https", "host", false, "0443", "/x", "https://host:0443/x"},
        {"file://ignored/dir/*", "file", "", false, "*", "/dir/*", "file:///dir/*"},
        {"file://x", "file", "", false, "*", "/x", "file:///x"},
        {"<all_urls>", "*", "", true, "*", "/*", "<all_urls>"},
    };
    for (const Case& c : cases) {
        URLPattern pattern(kHttpHttpsFile);
        // ASSERT leaves the test at once, since the parts of a failed parse say nothing useful.
        ASSERT_EQ(pattern.Parse(c.pattern), PR::kSuccess) << c.pattern;
        EXPECT_EQ(pattern.scheme(), c.scheme) << c.pattern;
        EXPECT_EQ(pattern.host(), c.host) << c.pattern;
        EXPECT_EQ(pattern.match_subdomains(), c.subdomains) << c.pattern;
        EXPECT_EQ(pattern.port(), c.port) << c.pattern;
        EXPECT_EQ(pattern.path(), c.path) << c.pattern;
        EXPECT_EQ(pattern.GetAsString(), c.text) << c.pattern;
    }
}

TEST(URLPatternTest, MatchesUrls)
{
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        // Schemes.
        {"*://*/*", "http://host/x", true},
        {"*://*/*", "https://host/x", true},
        {"*://*/*", "file:///x", false},
        {"<all_urls>", "file:///x", true},
        {"<all_urls>", "ftp://host/", false},
        {"https://host/*", "http://host/", false},
        {"http://host/*", "HTTP://HOST/", true},
        {"<all_urls>", "not a url", false},
        // Wildcard hosts and suffix tricks.
        {"https://*.example.com/*", "https://example.com/", true},
        {"https://*.example.com/*", "https://a.example.com/", true},
        {"https://*.example.com/*", "https://a.b.example.com/x", true},
        {"https://*.example.com/*", "https://evil-example.com/", false},
        {"https://*.example.com/*", "https://evilexample.com/", false},
        {"https://*.example.com/*", "https://example.com.evil.net/", false},
        {"https://*.example.com/*", "https://.example.com/", false},
        {"https://example.com/*", "https://a.example.com/", false},
        {"https://example.com/*", "https://user:pw@example.com/", true},
        {"https://*/*", "https://10.1.2.3/", true},
        {"https://*.2.3/*", "https://1.2.3/", false},
        {"https://*.1.2.3/*", "https://1.2.3/", true},
        {"https://*.2.3.4/*", "https://1.2.3.4/", false},
        {"https://a.host./*", "https://a.host/", true},
        {"https://a.host/*", "https://a.host./", true},
        // Ports.
        {"https://host:8443/*", "https://host:8443/x", true},
        {"https://host:8443/*", "https://host/x", false},
        {"https://host:443/*", "https://host/x", true},
        {"https://host:0443/*", "https://host/x", false},
        {"https://host/*", "https://host:8443/x", true},
        {"https://[::1]:8080/*", "https://[::1]:8080/a", true},
        {"https://[::1]/*", "https://[0:0::1]/a", true},
        // Paths.
        {"https://host/", "https://host/", true},
        {"https://host/", "https://host/a", false},
        {"https://host/", "https://host/?q=1", false},
        {"https://host/*", "https://host/a/b?c=d", true},
        {"https://host/*", "https://host/a#frag", true},
        {"https://host/dir/*", "https://host/dir", true},
        {"https://host/dir/*", "https://host/dir/x", true},
        {"https://host/dir/*", "https://host/dirx", false},
        {"https://host/a?b", "https://host/a?b", true},
        {"https://host/a?b", "https://host/ab", false},
        {"https://host/a?b", "https://host/a", false},
        {"https://host/*.json", "https://host/x/app.json", true},
        {"https://host/*.json", "https://host/x/app.json?v=1", false},
        // File patterns ignore the host.
        {"file:///tmp/*", "file:///tmp/a", true},
        {"file://ignored/tmp/*", "file:///tmp/a", true},
        {"file:///tmp/*", "file:///etc/a", false},
        // Filesystem URLs by their inner URL.
        {"https://host/temporary/*", "filesystem:https://host/temporary/f", true},
    };
    for (const Case& c : cases) {
        URLPattern pattern(kHttpHttpsFile);
        ASSERT_EQ(pattern.Parse(c.pattern), PR::kSuccess) << c.pattern;
        EXPECT_EQ(pattern.MatchesURL(GURL(c.url)), c.matches) << c.pattern << " against " << c.url;
    }

    // Uses an exact path without a wildcard, so the match succeeds only if the inner path
    // "/temporary" and the outer "/f" are joined correctly. The second URL differs only in the
    // inner host.
    URLPattern filesystem(URLPattern::SCHEME_ALL);
    ASSERT_EQ(filesystem.Parse("https://host/temporary/f"), PR::kSuccess);
    EXPECT_TRUE(filesystem.MatchesURL(GURL("filesystem:https://host/temporary/f")));
    EXPECT_FALSE(filesystem.MatchesURL(GURL("filesystem:https://other/temporary/f")));
}

TEST(URLPatternTest, SettersAndSchemeLists)
{
    URLPattern pattern(URLPattern::SCHEME_ALL);
    EXPECT_TRUE(pattern.SetScheme("*"));
    // Starting from SCHEME_ALL shows that "*" really cuts the mask down. The next calls depend on
    // this narrowed mask.
    EXPECT_EQ(pattern.valid_schemes(), URLPattern::SCHEME_HTTP | URLPattern::SCHEME_HTTPS);
    EXPECT_EQ(pattern.ListMatchedSchemes(), (std::vector<std::string>{"http", "https"}));
    // The mask now holds 1 | 2 = 3, and the ftp bit, 8, is not in it.
    EXPECT_FALSE(pattern.SetScheme("ftp"));
    EXPECT_EQ(pattern.scheme(), "ftp") << "a refused scheme is stored anyway";

    URLPattern port_pattern(kHttpHttpsFile, "https://host:8080/*");
    // A refused port must leave the earlier 8080 in place, unlike SetScheme, which stores what it
    // refuses.
    EXPECT_FALSE(port_pattern.SetPort("x"));
    EXPECT_EQ(port_pattern.port(), "8080");
    EXPECT_TRUE(port_pattern.SetPort("*"));
    // The same port text can be valid or not depending on the current scheme: file has no default
    // port, so "80" is refused after this call.
    port_pattern.SetScheme("file");
    EXPECT_FALSE(port_pattern.SetPort("80"));

    URLPattern all(URLPattern::GetKnownSchemeMask(), "<all_urls>");
    // A fixed number rather than an expression, so an added, removed or renumbered scheme bit
    // fails here. The list below likewise fixes the order of the table.
    EXPECT_EQ(URLPattern::GetKnownSchemeMask(), 975);
    EXPECT_EQ(all.ListMatchedSchemes(),
        (std::vector<std::string>{"http", "https", "file", "ftp", "filesystem", "ws", "wss", "data"}));
    const std::vector<URLPattern> expanded = URLPattern(kHttpHttpsFile, "<all_urls>").ExpandToSchemePatterns();
    ASSERT_EQ(expanded.size(), 3u);
    EXPECT_EQ(expanded[0].GetAsString(), "http://*/*");
    EXPECT_EQ(expanded[2].GetAsString(), "file:///*");
    EXPECT_TRUE(URLPattern::IsKnownSchemeName("wss"));
    EXPECT_FALSE(URLPattern::IsKnownSchemeName("cvn"));
    // Pins the result for an empty list: "all" holds with nothing to refute it, and "any" fails
    // with nothing to satisfy it.
    EXPECT_TRUE(all.MatchesAllSchemes({}));
    EXPECT_FALSE(all.MatchesAnyScheme({}));

    // In the C++ literal "\\" is one backslash, so the path is "/a\b?*". Both the backslash and
    // the "?" have to be matched literally, and only the "*" is a wildcard.
    URLPattern path_pattern(kHttpHttpsFile, "https://host/a\\b?*");
    EXPECT_TRUE(path_pattern.MatchesPath("/a\\b?c"));
    // Without its escape, "?" would be a wildcard in the glob and could change this result; as a
    // literal it is simply absent from the tested path.
    EXPECT_FALSE(path_pattern.MatchesPath("/a\\bc"));
    // The check below needs the text rebuilt from the new path, not from the one parsed above.
    path_pattern.SetPath("/x");
    EXPECT_EQ(path_pattern.GetAsString(), "https://host/x") << "a setter drops the cached text";
}

TEST(URLPatternTest, OriginSingleOriginAndOrdering)
{
    const URLPattern pattern(kHttpHttpsFile, "https://*.host/only/this");
    // The path "/elsewhere" does not fit the pattern's "/only/this", which shows that the path
    // plays no part in an origin match. The scheme does, as the next line shows.
    EXPECT_TRUE(pattern.MatchesOrigin(GURL("https://a.host/elsewhere")));
    EXPECT_FALSE(pattern.MatchesOrigin(GURL("http://a.host/")));
    // The upper-case text matches because this overload puts the host through a URL, which
    // lower-cases it.
    EXPECT_TRUE(pattern.MatchesHost("A.HOST"));
    EXPECT_FALSE(pattern.IsSingleOrigin());
    EXPECT_TRUE(URLPattern(kHttpHttpsFile, "https://host/*").IsSingleOrigin());

    const URLPattern a(kHttpHttpsFile, "http://a/*");
    const URLPattern b(kHttpHttpsFile, "http://b/*");
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    // The masks differ here, 7 against SCHEME_ALL, and the patterns still compare equal because
    // only their texts are compared.
    EXPECT_EQ(a, URLPattern(URLPattern::SCHEME_ALL, "http://a/*"));
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "\"http://a/*\"");
}

// Each row checks three relations for one pair. Overlap and intersection are about URLs in common,
// while containment asks whether the first pattern covers the second completely.
TEST(URLPatternTest, OverlapContainmentAndIntersection)
{
    struct Case {
        const char* first;
        const char* second;
        bool overlaps;
        // Holds for this direction only: the first two rows swap a broad and a narrow pattern, and
        // the expected value changes from true to false.
        bool first_contains_second;
        const char* intersection;  // nullptr: none
    } cases[] = {
        {"https://*.host/*", "https://a.host/x/*", true, true, "https://a.host/x/*"},
        {"https://a.host/x/*", "https://*.host/*", true, false, "https://a.host/x/*"},
        {"https://a.host/*", "https://b.host/*", false, false, nullptr},
        {"http://host/*", "https://host/*", false, false, nullptr},
        {"*://host/*", "https://host/a", true, true, "https://host/a"},
        {"https://*/*", "https://*.host/*", true, true, "https://*.host/*"},
        {"https://host:80/*", "https://host:81/*", false, false, nullptr},
        {"<all_urls>", "https://host/a", true, true, "https://host/a"},
        {"https://host/a", "https://host/a", true, true, "https://host/a"},
    };
    for (const Case& c : cases) {
        const URLPattern first(kHttpHttpsFile, c.first);
        const URLPattern second(kHttpHttpsFile, c.second);
        EXPECT_EQ(first.OverlapsWith(second), c.overlaps) << c.first << " / " << c.second;
        // Overlap has to give the same answer with the operands exchanged, so each row is checked
        // both ways.
        EXPECT_EQ(second.OverlapsWith(first), c.overlaps) << c.second << " / " << c.first;
        EXPECT_EQ(first.Contains(second), c.first_contains_second) << c.first << " / " << c.second;
        const std::optional<URLPattern> intersection = first.CreateIntersection(second);
        // Stops the test when presence differs from the expectation, because a null expected text
        // could not be compared with a real pattern below.
        ASSERT_EQ(intersection.has_value(), c.intersection != nullptr) << c.first << " / " << c.second;
        if (intersection) {
            EXPECT_EQ(intersection->GetAsString(), c.intersection) << c.first << " / " << c.second;
        }
    }
    // Both texts are identical, yet http (1) and https (2) share no mask bit, so there must be no
    // intersection.
    EXPECT_FALSE(URLPattern(URLPattern::SCHEME_HTTP, "<all_urls>")
                     .CreateIntersection(URLPattern(URLPattern::SCHEME_HTTPS, "<all_urls>"))
                     .has_value());
    EXPECT_FALSE(URLPattern(kHttpHttpsFile, "file:///x")
                     .CreateIntersection(URLPattern(URLPattern::SCHEME_HTTP, "<all_urls>"))
                     .has_value())
        << "the file pattern's scheme is outside the shared mask";
    // The shared mask of 7 and SCHEME_ALL is 7. The result must carry that narrower mask, although
    // both texts are the same and either pattern might seem a fair answer.
    const std::optional<URLPattern> narrowed =
        URLPattern(kHttpHttpsFile, "<all_urls>").CreateIntersection(URLPattern(URLPattern::SCHEME_ALL, "<all_urls>"));
    ASSERT_TRUE(narrowed.has_value());
    EXPECT_EQ(narrowed->valid_schemes(), kHttpHttpsFile);
    // SCHEME_ALL has bits outside mask 7, so the mask shortcut in Contains does not apply. The
    // part-by-part tests then accept http, host "h" and path "/".
    EXPECT_TRUE(URLPattern(kHttpHttpsFile, "<all_urls>").Contains(URLPattern(URLPattern::SCHEME_ALL, "http://h/")))
        << "a wider mask still fits when the pattern's own scheme does";
    // The same route as above, but now the scheme test fails, because ftp is not in the containing
    // pattern's mask.
    EXPECT_FALSE(URLPattern(kHttpHttpsFile, "<all_urls>").Contains(URLPattern(URLPattern::SCHEME_ALL, "ftp://h/")));
}

}  // namespace
