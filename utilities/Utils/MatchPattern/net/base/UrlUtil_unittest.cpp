/*
 * Pins the exact results of the URL and host helpers on literal inputs. The table-driven tests run
 * each row through one loop and print the input on failure, while the others compare one call per
 * statement. Inputs are chosen in near-miss pairs, so a rule is shown both where it applies and
 * where it just stops applying. The tests share no state and can run in any order.
 */
#include "Utils/MatchPattern/net/base/UrlUtil.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <string>

namespace net {
namespace {

TEST(NetUrlUtilTest, CanonicalizesHosts)
{
    struct Case {
        const char* host;
        const char* canonical;
        url::CanonHostInfo::Family family;
    } cases[] = {
        {"EXAMPLE", "example", url::CanonHostInfo::NEUTRAL},
        {"Www.Example.COM.", "www.example.com.", url::CanonHostInfo::NEUTRAL},
        {"0x7f.1", "127.0.0.1", url::CanonHostInfo::IPV4},
        {"[0:0::1]", "[::1]", url::CanonHostInfo::IPV6},
        {"a b", "a%20b", url::CanonHostInfo::NEUTRAL},
        {"a/b", "", url::CanonHostInfo::BROKEN},
        {"caf\xc3\xa9", "", url::CanonHostInfo::BROKEN},
        {"[::1", "", url::CanonHostInfo::BROKEN},
        {"1.2.3.999", "", url::CanonHostInfo::BROKEN},
        {"", "", url::CanonHostInfo::NEUTRAL},
    };
    for (const Case& c : cases) {
        url::CanonHostInfo info;
        EXPECT_EQ(CanonicalizeHost(c.host, &info), c.canonical) << c.host;
        // An empty text does not by itself mean a broken host, because the empty host yields no
        // text either. Should that row ever report BROKEN, this condition lets the comparison with
        // NEUTRAL fail.
        if (c.canonical[0] != '\0' || info.family == url::CanonHostInfo::BROKEN) {
            EXPECT_EQ(info.family, c.family) << c.host;
        }
    }
}

TEST(NetUrlUtilTest, AppendsAndReplacesQueryParameters)
{
    // The key "a" occurs twice and a fragment follows, which shows that only the first pair is
    // replaced and that new pairs go in before the "#".
    const GURL url("http://h/p?a=1&b=2&a=3#frag");
    EXPECT_EQ(AppendQueryParameter(url, "n m", "v&w").spec(), "http://h/p?a=1&b=2&a=3&n+m=v%26w#frag");
    EXPECT_EQ(AppendQueryParameter(GURL("http://h/"), "k", "").spec(), "http://h/?k=");
    EXPECT_EQ(AppendOrReplaceQueryParameter(url, "a", "x y").spec(), "http://h/p?a=x+y&b=2&a=3#frag");
    EXPECT_EQ(AppendOrReplaceQueryParameter(url, "c", "9").spec(), "http://h/p?a=1&b=2&a=3&c=9#frag");
    // A key without "=" and the empty pair between the two "&" must survive untouched; only the
    // value of "y" changes.
    EXPECT_EQ(AppendOrReplaceQueryParameter(GURL("http://h/p?x&&y="), "y", "1").spec(), "http://h/p?x&&y=1");
    EXPECT_EQ(AppendOrReplaceQueryParameter(GURL("http://h/p"), "y", "1").spec(), "http://h/p?y=1");

    std::string value;
    // Covers three rules at once: "+" turns into a blank, "%42" into "B", and the first of two
    // equal keys wins.
    EXPECT_TRUE(GetValueForKeyInQuery(GURL("http://h/?x=1&k=a+%42&k=2"), "k", &value));
    EXPECT_EQ(value, "a B");
    // Keys are compared with case, so "K" does not answer for "k".
    EXPECT_FALSE(GetValueForKeyInQuery(GURL("http://h/?K=1"), "k", &value));
}

TEST(NetUrlUtilTest, ParsesHostAndPort)
{
    struct Case {
        const char* input;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"host", true, "host", -1},
        {"host:80", true, "host", 80},
        {"[::1]:443", true, "[::1]", 443},
        {"[::1]", true, "[::1]", -1},
        {"host:", false, "", 0},
        {"host:99999", false, "", 0},
        {"host:x", false, "", 0},
        {"user@host:80", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        // Starting from a marker text shows that a failed parse leaves the host alone; the port is
        // not compared in that case.
        std::string host = "unchanged";
        int port = 7;
        EXPECT_EQ(ParseHostAndPort(c.input, &host, &port), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.input;
            EXPECT_EQ(port, c.port) << c.input;
        } else {
            EXPECT_EQ(host, "unchanged") << c.input;
        }
    }
}

TEST(NetUrlUtilTest, HostTexts)
{
    EXPECT_EQ(GetHostAndPort(GURL("https://h/")), "h:443");
    EXPECT_EQ(GetHostAndPort(GURL("http://h:8080/")), "h:8080");
    EXPECT_EQ(GetHostAndOptionalPort(GURL("https://h/")), "h");
    EXPECT_EQ(GetHostAndOptionalPort(GURL("https://h:8443/")), "h:8443");
    EXPECT_EQ(TrimEndingDot("a.b."), "a.b");
    // A host that is only a dot keeps it instead of becoming empty.
    EXPECT_EQ(TrimEndingDot("."), ".");
    EXPECT_EQ(GetHostOrSpecFromURL(GURL("http://a.b./x")), "a.b");
    // A data URL has no host, so the whole spec comes back.
    EXPECT_EQ(GetHostOrSpecFromURL(GURL("data:text/plain,x")), "data:text/plain,x");
    EXPECT_EQ(GetSuperdomain("a.b.c"), "b.c");
    EXPECT_EQ(GetSuperdomain("abc"), "");
    EXPECT_TRUE(IsSubdomainOf("a.b.c", "b.c"));
    EXPECT_TRUE(IsSubdomainOf("b.c", "b.c"));
    // "ab.c" ends in the text "b.c" but not at a label boundary, so a plain suffix comparison
    // would get this wrong.
    EXPECT_FALSE(IsSubdomainOf("ab.c", "b.c"));
    EXPECT_FALSE(IsSubdomainOf("c", "b.c"));
}

TEST(NetUrlUtilTest, CanonicalizedHostCompliance)
{
    // The rule on the first character concerns the last label alone: "_a.b" passes while "a._b"
    // fails. One trailing dot is accepted, but an empty label elsewhere is not.
    struct Case {
        const char* host;
        bool compliant;
    } cases[] = {
        {"a.b", true},
        {"a-b_c.d9", true},
        {"9", true},
        {"a.", true},
        {"_a.b", true},
        {"a.-b", false},
        {"a._b", false},
        {"a..b", false},
        {"A.b", false},
        {"a b", false},
        {"", false},
        {".a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCanonicalizedHostCompliant(c.host), c.compliant) << c.host;
    }
}

TEST(NetUrlUtilTest, LocalhostTests)
{
    struct Case {
        const char* host;
        bool local;
        bool local6;
    } cases[] = {
        {"localhost", true, false},
        {"LocalHost.", true, false},
        {"a.localhost", true, false},
        {"localhost.localdomain", true, false},
        {"localhost6", true, true},
        {"LOCALHOST6.localdomain6.", true, true},
        {"localhost.example", false, false},
        {"notlocalhost", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the call has to write the flag even
        // when it returns false.
        bool local6 = !c.local6;
        EXPECT_EQ(IsLocalHostname(c.host, &local6), c.local) << c.host;
        EXPECT_EQ(local6, c.local6) << c.host;
        EXPECT_EQ(HostStringIsLocalhost(c.host), c.local) << c.host;
    }
    EXPECT_TRUE(HostStringIsLocalhost("127.1.2.3"));
    // The literal is accepted here without the brackets it carries inside a URL.
    EXPECT_TRUE(HostStringIsLocalhost("::1"));
    EXPECT_FALSE(HostStringIsLocalhost("10.0.0.1"));
    EXPECT_TRUE(IsLocalhost(GURL("http://[::1]:8080/")));
    EXPECT_TRUE(IsLocalhost(GURL("http://127.0.0.1/")));
    EXPECT_FALSE(IsLocalhost(GURL("http://example/")));
}

TEST(NetUrlUtilTest, RewritesUrls)
{
    EXPECT_EQ(SimplifyUrlForRequest(GURL("http://u:p@h/p?q#r")).spec(), "http://h/p?q");
    EXPECT_EQ(SimplifyUrlForRequest(GURL("http://h/p?q")).spec(), "http://h/p?q");
    EXPECT_EQ(ChangeWebSocketSchemeToHttpScheme(GURL("wss://h/x")).spec(), "https://h/x");
    EXPECT_EQ(ChangeWebSocketSchemeToHttpScheme(GURL("ws://h:81/x")).spec(), "http://h:81/x");

    TestSupport::CheckReports reports;
    // Neither "ws" nor "wss": the scheme still becomes "http", and exactly one message is expected
    // in reports.
    EXPECT_EQ(ChangeWebSocketSchemeToHttpScheme(GURL("ftp://h/x")).spec(), "http://h/x");
    EXPECT_EQ(reports.Messages().size(), 1u);
}

TEST(NetUrlUtilTest, IdentityFromUrl)
{
    std::wstring username;
    std::wstring password;
    GetIdentityFromURL(GURL("http://J%C3%B6rg:p%40ss%2Fw@h/"), &username, &password);
    EXPECT_EQ(username, L"J\u00f6rg");
    EXPECT_EQ(password, L"p@ss/w");
    // Reuses the filled strings to show that a URL without identity empties them.
    GetIdentityFromURL(GURL("http://h/"), &username, &password);
    EXPECT_EQ(username, L"");
    EXPECT_EQ(password, L"");
    // The byte 0xFF cannot occur in UTF-8, so the whole input is returned, with "%41" still
    // escaped.
    EXPECT_EQ(UnescapeIdentityString("%FF%41"), L"%FF%41") << "not UTF-8 once unescaped";
    EXPECT_EQ(UnescapeIdentityString("a%00b"), L"a%00b") << "a NUL is never unescaped";
}

TEST(NetUrlUtilTest, ProviderHosts)
{
    EXPECT_TRUE(IsProviderHost("www.provider.example"));
    EXPECT_TRUE(IsProviderHost("x.providerapis.example"));
    // The bare domain does not match, and neither does a host with an upper-case letter.
    EXPECT_FALSE(IsProviderHost("provider.example"));
    EXPECT_FALSE(IsProviderHost("www.Provider.example"));
    EXPECT_TRUE(HasProviderHost(GURL("https://a.providerstatic.example/x")));
    EXPECT_FALSE(HasProviderHost(GURL("file:///x")));
    EXPECT_TRUE(IsProviderMailHost("mail.provider.example"));
    // A further label in front of the mail host is enough to make it fail.
    EXPECT_FALSE(IsProviderMailHost("x.mail.provider.example"));
}

}  // namespace
}  // namespace net
