// Properties of GURL over many generated inputs: valid canonical specs are
// stable under a second canonicalisation, narrow and wide ASCII input agree,
// every component lies inside the text, and random text given to the
// constructors and to Resolve never makes the URL code misbehave (the
// sanitizer build reports any bad access).

#include "Utils/MatchPattern/url/GURL.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSeed = 20261213;

const std::vector<std::string> kSchemes = {"http:", "HTTPS:", "ftp:", "ws:", "wss:", "file:", "FILE:", "filesystem:",
    "mailto:", "about:", "data:", "foo:", "javascript:", "x-y.z+1:", "quic-transport:", "filesystem:http:",
    "filesystem:file:", "filesystem:https:", "1a:", ":"};

const std::vector<std::string> kPieces = {"a", "B", "z", "0", "7", "x", "X", "-", "_", "+", "~", ".", "..", "/", "//",
    "\\", ":", "@", "?", "#", "&", "=", ";", "!", "$", "'", "(", "*", "[", "]", "{", "|", "}", "<", ">", "\"", "`", " ",
    "%", "%41", "%2e", "%2E", "%25", "%00", "%zz", "temporary", "0x7F.1", "192.168.0.1", "[::1]", "[0:0::FFFF:1.2.3.4]",
    ":80", ":443", ":8080", ":0", "user:pass@", "\t", "\n", "\x01", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3"};

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from)
{
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

std::string RandomPieces(std::mt19937& rng, int max_pieces)
{
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, max_pieces)(rng); n > 0; --n) {
        text += Pick(rng, kPieces);
    }
    return text;
}

// A URL-like text: a scheme, often "//", then pieces.
std::string RandomURLText(std::mt19937& rng)
{
    std::bernoulli_distribution maybe(0.5);
    std::string text = maybe(rng) ? " " : "";
    text += Pick(rng, kSchemes);
    if (maybe(rng)) {
        text += "//";
    }
    return text + RandomPieces(rng, 10);
}

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

bool IsASCII(const std::string& s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Every present component of a URL and of its inner URL lies inside its
// text.
void ExpectComponentsInsideText(const GURL& url)
{
    const url::Parsed& parsed = url.parsed_for_possibly_invalid_spec();
    const int size = static_cast<int>(url.possibly_invalid_spec().size());
    for (auto member : {&url::Parsed::scheme, &url::Parsed::username, &url::Parsed::password, &url::Parsed::host,
             &url::Parsed::port, &url::Parsed::path, &url::Parsed::query, &url::Parsed::ref}) {
        const url::Component& c = parsed.*member;
        if (c.is_valid()) {
            ASSERT_GE(c.begin, 0) << url.possibly_invalid_spec();
            ASSERT_LE(c.end(), size) << url.possibly_invalid_spec();
        }
    }
    if (url.inner_url() != nullptr) {
        ASSERT_TRUE(url.is_valid());
        ExpectComponentsInsideText(*url.inner_url());
    }
}

std::vector<int> ComponentsOf(const GURL& url)
{
    const url::Parsed& p = url.parsed_for_possibly_invalid_spec();
    std::vector<int> out;
    for (auto member : {&url::Parsed::scheme, &url::Parsed::username, &url::Parsed::password, &url::Parsed::host,
             &url::Parsed::port, &url::Parsed::path, &url::Parsed::query, &url::Parsed::ref}) {
        out.push_back((p.*member).begin);
        out.push_back((p.*member).len);
    }
    return out;
}

// A host escaped on the first pass ("a b" to "a%20b") is refused on the
// second.
bool HostHoldsPercent(const GURL& url)
{
    const GURL& with_host = url.inner_url() != nullptr ? *url.inner_url() : url;
    return with_host.host().find('%') != std::string::npos;
}

void ExpectStableUnderSecondPass(const GURL& once, const std::string& how)
{
    if (!once.is_valid() || HostHoldsPercent(once)) {
        return;
    }
    const GURL twice(once.spec());
    ASSERT_TRUE(twice.is_valid()) << how << "\ncanonical: " << once.spec();
    ASSERT_EQ(once.spec(), twice.spec()) << how;
    // "//host" resolved against a base of an unregistered scheme is split
    // like a standard URL, while the text alone reads as a path URL.
    if (once.IsStandard()) {
        ASSERT_EQ(ComponentsOf(once), ComponentsOf(twice)) << how;
    }
    ASSERT_EQ(once.inner_url() != nullptr, twice.inner_url() != nullptr) << how;
    if (once.inner_url() != nullptr) {
        ASSERT_EQ(ComponentsOf(*once.inner_url()), ComponentsOf(*twice.inner_url())) << how;
    }
}

TEST(GURLPropertiesTest, ValidCanonicalSpecsAreStableUnderASecondPass)
{
    std::mt19937 rng(kSeed);
    int checked = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string input = RandomURLText(rng);
        const GURL once(input);
        checked += once.is_valid() ? 1 : 0;
        ExpectStableUnderSecondPass(once, "input: " + input);
    }
    // The generator must reach valid URLs often enough to mean something.
    EXPECT_GT(checked, 8000);
}

TEST(GURLPropertiesTest, ResolvedURLsAreStableUnderASecondPass)
{
    const std::vector<GURL> bases = {
        GURL("http://u:p@h:81/a/b/c?q#r"),
        GURL("https://h/"),
        GURL("file:///a/b"),
        GURL("file://server/a/"),
        GURL("foo://h/a/b"),
        GURL("foo:/a/b"),
        GURL("filesystem:http://h/temporary/a/b"),
        GURL("about:blank"),
        GURL("mailto:a@b"),
    };
    std::mt19937 rng(kSeed + 1);
    std::bernoulli_distribution absolute(0.2);
    int resolved_valid = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string reference = absolute(rng) ? RandomURLText(rng) : RandomPieces(rng, 8);
        for (const GURL& base : bases) {
            ASSERT_TRUE(base.is_valid());
            const GURL resolved = base.Resolve(reference);
            resolved_valid += resolved.is_valid() ? 1 : 0;
            ExpectStableUnderSecondPass(resolved, "base: " + base.spec() + "\nreference: " + reference);
        }
    }
    EXPECT_GT(resolved_valid, 50000);
}

TEST(GURLPropertiesTest, NarrowAndWideInputAgreeOnASCII)
{
    std::mt19937 rng(kSeed + 2);
    const GURL base("http://h/a/b?q");
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string input = iteration % 2 == 0 ? RandomURLText(rng) : RandomPieces(rng, 8);
        if (!IsASCII(input)) {
            continue;
        }
        const GURL narrow(input);
        const GURL wide(Widen(input));
        ASSERT_EQ(narrow.possibly_invalid_spec(), wide.possibly_invalid_spec()) << input;
        ASSERT_EQ(narrow.is_valid(), wide.is_valid()) << input;
        ASSERT_EQ(ComponentsOf(narrow), ComponentsOf(wide)) << input;

        const GURL narrow_resolved = base.Resolve(input);
        const GURL wide_resolved = base.Resolve(Widen(input));
        ASSERT_EQ(narrow_resolved.possibly_invalid_spec(), wide_resolved.possibly_invalid_spec()) << input;
        ASSERT_EQ(narrow_resolved.is_valid(), wide_resolved.is_valid()) << input;
    }
}

// Calls everything a GURL offers.
void Exercise(const GURL& url, const std::string& other_text)
{
    ExpectComponentsInsideText(url);
    const GURL copy(url);
    ASSERT_EQ(copy, url);
    GURL assigned("http://h/");
    assigned = copy;
    ASSERT_EQ(assigned, url);

    url.GetOrigin();
    url.GetAsReferrer();
    url.GetWithEmptyPath();
    url.GetWithoutFilename();
    url.EffectiveIntPort();
    url.ExtractFileName();
    url.HostNoBrackets();
    url.GetContent();
    url.HostIsIPAddress();
    url.DomainIs("h");
    url.DomainIs(".com");
    url.IsAboutBlank();
    url.EqualsIgnoringRef(GURL(other_text));
    if (url.parsed_for_possibly_invalid_spec().path.len > 0) {
        url.PathForRequest();
    }
    if (url.is_valid()) {
        url.SchemeIsCryptographic();
    }

    GURL::Replacements replacements;
    replacements.SetPath(other_text.data(), url::Component(0, static_cast<int>(other_text.size())));
    replacements.SetQuery(other_text.data(), url::Component(0, static_cast<int>(other_text.size() / 2)));
    ExpectComponentsInsideText(url.ReplaceComponents(replacements));
    replacements.SetScheme(other_text.data(), url::Component(0, static_cast<int>(other_text.size() / 3)));
    replacements.SetHost(other_text.data(), url::Component(0, static_cast<int>(other_text.size() / 4)));
    ExpectComponentsInsideText(url.ReplaceComponents(replacements));
}

TEST(GURLPropertiesTest, RandomTextFuzz)
{
    std::mt19937 rng(kSeed + 3);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 0xFF);
    std::uniform_int_distribution<int> kind(0, 5);
    static const wchar_t kWideSpecial[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC00),
        static_cast<wchar_t>(0xFFFE), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1),
        static_cast<wchar_t>(0x7FFFFFFF), L'%', L':', L'/', L'#'};
    std::uniform_int_distribution<size_t> wide_special(0, std::size(kWideSpecial) - 1);
    std::uniform_int_distribution<int> code_point(0, 0x10FFFF);

    // Check reports of odd inputs are expected; collecting them keeps them
    // out of the test output.
    TestSupport::CheckReports reports;
    std::vector<GURL> bases = {GURL("http://h/a/b"), GURL("file:///a/b"), GURL("foo://h/a"), GURL("about:blank"),
        GURL("filesystem:http://h/temporary/a")};
    for (int iteration = 0; iteration < 5000; ++iteration) {
        std::string narrow = iteration % 2 == 0 ? RandomURLText(rng) : std::string();
        std::wstring wide = Widen(narrow);
        for (int n = length(rng); n > 0; --n) {
            const int k = kind(rng);
            narrow += k < 3 ? Pick(rng, kPieces) : std::string(1, static_cast<char>(byte(rng)));
            if (k == 0) {
                wide += kWideSpecial[wide_special(rng)];
            } else if (k == 1) {
                wide += static_cast<wchar_t>(code_point(rng));
            } else {
                wide += static_cast<wchar_t>(byte(rng));
            }
        }

        for (const GURL& url : {GURL(narrow), GURL(wide), GURL(narrow, GURL::KeepTrailingWhitespace())}) {
            Exercise(url, narrow);
            if (url.is_valid() && bases.size() < 64) {
                bases.push_back(url);
            }
        }
        const GURL& base = bases[static_cast<size_t>(iteration) % bases.size()];
        Exercise(base.Resolve(narrow), narrow);
        Exercise(base.Resolve(wide), narrow);
    }
}

}  // namespace
