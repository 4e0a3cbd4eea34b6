// Properties of the parsers and component canonicalisers over many generated
// inputs: canonical output is stable under a second pass, narrow and wide
// input agree on ASCII, and random text never makes them misbehave (the
// sanitizer build reports any bad access).

#include "Utils/MatchPattern/url/ComponentCanon.h"
#include "Utils/MatchPattern/url/HostCanon.h"
#include "Utils/MatchPattern/url/IpAddressCanon.h"
#include "Utils/MatchPattern/url/PathCanon.h"
#include "Utils/MatchPattern/url/QueryCanon.h"
#include "Utils/MatchPattern/url/SchemeRegistry.h"
#include "Utils/MatchPattern/url/UrlParse.h"
#include "Utils/MatchPattern/url/UrlUtil.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace url {
namespace {

// A fixed seed makes a failure repeatable. The random tests add different offsets to it, so each
// one draws its own sequence; a new test should take an unused offset.
constexpr uint32_t kSeed = 20261213;

// Pieces that exercise the special cases of every component.
const std::vector<std::string> kPieces = {"a", "B", "z", "0", "7", "9", "x", "X", "f", "-", "_", "+", "~", ".", "..",
    "/", "\\", ":", "::", "@", "?", "#", "&", "=", ";", ",", "!", "$", "'", "(", "*", "[", "]", "^", "`", "{", "|", "}",
    "<", ">", "\"", " ", "%", "%41", "%7e", "%2e", "%2E", "%2F", "%25", "%00", "%zz", "%%", "0x", "255", "256",
    "4294967296", "\x01", "\x7F", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3", std::string(1, '\0')};

// The limit counts pieces, not characters, and zero pieces give an empty text. Neighbouring pieces
// can join into something new: "%", "7" and "f" in a row form the escape "%7f".
std::string RandomText(std::mt19937& rng, int max_pieces)
{
    std::uniform_int_distribution<int> count(0, max_pieces);
    std::uniform_int_distribution<size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (int n = count(rng); n > 0; --n) {
        text += kPieces[pick(rng)];
    }
    return text;
}

Component Whole(const std::string& s)
{
    return Component(0, static_cast<int>(s.size()));
}

// An absent component and an empty one both give "" here, so a test that has to tell them apart
// must compare the components themselves.
std::string Text(const std::string& s, const Component& c)
{
    return c.is_valid() ? s.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len)) : std::string();
}

// Canonicalises a parsed standard URL component by component:
// "scheme://userinfo@host:port/path?query#ref". The parsed components of
// the result are written to out_parsed. A URL with an authority needs a
// host.
template <typename CHAR>
bool CanonicalizeParsedURL(const CHAR* spec, const Parsed& parsed, std::string* out, Parsed* out_parsed)
{
    StdStringCanonOutput output(out);
    bool valid = CanonicalizeScheme(spec, parsed.scheme, &output, &out_parsed->scheme);
    output.push_back('/');
    output.push_back('/');
    // Validity is collected with &= so that later components are written after a failure too; the
    // narrow and wide comparison relies on complete output for invalid text.
    valid &= CanonicalizeUserInfo(
        spec, parsed.username, spec, parsed.password, &output, &out_parsed->username, &out_parsed->password);
    // The host call has to stand left of the &&, because it fills in the component that
    // is_nonempty() then checks.
    valid &= CanonicalizeHost(spec, parsed.host, &output, &out_parsed->host) && out_parsed->host.is_nonempty();
    valid &= CanonicalizePort(spec, parsed.port, PORT_UNSPECIFIED, &output, &out_parsed->port);
    valid &= CanonicalizePath(spec, parsed.path, &output, &out_parsed->path);
    CanonicalizeQuery(spec, parsed.query, nullptr, &output, &out_parsed->query);
    CanonicalizeRef(spec, parsed.ref, &output, &out_parsed->ref);
    output.Complete();
    return valid;
}

// Runs the parser and the component canonicalisers together. Feeding its output back in therefore
// also checks that the canonical text parses into the same components.
bool CanonicalizeURL(const std::string& spec, std::string* out, Parsed* out_parsed)
{
    Parsed parsed;
    ParseStandardURL(spec.data(), static_cast<int>(spec.size()), &parsed);
    return CanonicalizeParsedURL(spec.data(), parsed, out, out_parsed);
}

// Builds text that has the outline of a URL, with user info, port, query and ref each present
// about half the time. The random pieces may themselves contain delimiters such as "@" or "/", so
// the parser can split the result elsewhere than it was joined.
std::string RandomURL(std::mt19937& rng)
{
    static const std::vector<std::string> kSchemes = {"http", "HTTPS", "ftp", "x-y.z+1", "Ws"};
    std::bernoulli_distribution maybe(0.5);
    std::string url = kSchemes[std::uniform_int_distribution<size_t>(0, kSchemes.size() - 1)(rng)] + "://";
    if (maybe(rng)) {
        url += RandomText(rng, 3) + (maybe(rng) ? ":" + RandomText(rng, 3) : "") + "@";
    }
    // Half of the hosts come from this list, so that IPv4 and IPv6 notations, which random pieces
    // would seldom spell out, turn up regularly.
    static const std::vector<std::string> kHosts = {
        "Example.COM",
        "a-b_c.d",
        "0x7F.1",
        "192.168.0.1",
        "1.2.3.4.",
        "4294967295",
        "[::1]",
        "[0:0::FFFF:1.2.3.4]",
        "[1:0:0:2::3]",
        "08",
        "x+y",
    };
    url += maybe(rng) ? kHosts[std::uniform_int_distribution<size_t>(0, kHosts.size() - 1)(rng)] : RandomText(rng, 4);
    if (maybe(rng)) {
        // The range runs past the largest port, 65535, on purpose: 4465 of the 70001 possible
        // values, about 6 percent, are too large.
        url += ":" + std::to_string(std::uniform_int_distribution<int>(0, 70000)(rng));
    }
    url += "/" + RandomText(rng, 8);
    if (maybe(rng)) {
        url += "?" + RandomText(rng, 6);
    }
    if (maybe(rng)) {
        url += "#" + RandomText(rng, 6);
    }
    return url;
}

TEST(UrlCanonPropertiesTest, CanonicalURLsAreStableUnderASecondPass)
{
    std::mt19937 rng(kSeed);
    int checked = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string input = RandomURL(rng);
        std::string once;
        Parsed once_parsed;
        // Invalid results are skipped because the property is claimed for valid URLs only. So are
        // hosts with an escape, since a second pass refuses those; a separate test below pins that
        // down.
        if (!CanonicalizeURL(input, &once, &once_parsed) ||
            Text(once, once_parsed.host).find('%') != std::string::npos) {
            continue;
        }
        ++checked;
        std::string twice;
        Parsed twice_parsed;
        const bool valid = CanonicalizeURL(once, &twice, &twice_parsed);
        ASSERT_TRUE(valid) << "input: " << input << "\ncanonical: " << once;
        ASSERT_EQ(twice, once) << "input: " << input;
        // Equal text is not enough, as the same string could be split differently. Comparing each
        // component's position also catches a boundary that moved.
        for (auto member : {&Parsed::scheme, &Parsed::username, &Parsed::password, &Parsed::host, &Parsed::port,
                 &Parsed::path, &Parsed::query, &Parsed::ref}) {
            ASSERT_EQ(twice_parsed.*member, once_parsed.*member) << "input: " << input;
        }
    }
    // The generator must reach the valid road often enough to mean something.
    EXPECT_GT(checked, 5000);
}

// Whole-URL canonicalisation of text; the host of the result (with the
// inner URL's host of a filesystem: URL) in *host.
template <typename CHAR>
bool CanonicalizeWhole(const std::basic_string<CHAR>& spec, std::string* out, std::string* host)
{
    StdStringCanonOutput output(out);
    Parsed parsed;
    const bool valid = Canonicalize(spec.data(), static_cast<int>(spec.size()), true, nullptr, &output, &parsed);
    // The output is completed before the host is cut out of the string, since Text() reads *out
    // directly.
    output.Complete();
    *host = Text(*out, parsed.host);
    // Only a URL with a nested one has inner components. Their positions refer to the same output
    // string, so its host can be appended for the caller's '%' check.
    if (parsed.inner_parsed() != nullptr) {
        *host += Text(*out, parsed.inner_parsed()->host);
    }
    return valid;
}

std::string RandomURLOfAnyKind(std::mt19937& rng)
{
    // Six equally likely values: each special kind gets one sixth, and the default takes both 4
    // and 5, so a third of the inputs are plain standard URLs.
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:
        return "file://" + RandomText(rng, 2) + "/" + RandomText(rng, 8);
    case 1:
        return "mailto:" + RandomText(rng, 8);
    case 2:
        return "javascript:" + RandomText(rng, 8);
    case 3:
        // The inner URL is a complete random one, so the nested scheme, host and path are
        // exercised as well.
        return "filesystem:" + RandomURL(rng);
    default:
        return RandomURL(rng);
    }
}

TEST(UrlCanonPropertiesTest, WholeURLsAreStableUnderASecondPass)
{
    std::mt19937 rng(kSeed + 4);
    int checked = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string input = RandomURLOfAnyKind(rng);
        std::string once;
        std::string host;
        // The host is looked at only after a successful pass. An escaped host, including that of
        // an inner URL, is skipped for the same reason as in the test above.
        if (!CanonicalizeWhole(input, &once, &host) || host.find('%') != std::string::npos) {
            continue;
        }
        // A file: URL without a host whose path starts with an empty segment
        // ("/../\\" gives "//") re-parses with the leading slashes merged.
        if (once.find("file:////") != std::string::npos) {
            continue;
        }
        ++checked;
        std::string twice;
        // Passing host again is harmless: it is overwritten here, and its first value has already
        // been checked.
        ASSERT_TRUE(CanonicalizeWhole(once, &twice, &host)) << "input: " << input << "\ncanonical: " << once;
        ASSERT_EQ(twice, once) << "input: " << input;
    }
    EXPECT_GT(checked, 5000);
}

TEST(UrlCanonPropertiesTest, CanonicalComponentsAreStableUnderASecondPass)
{
    std::mt19937 rng(kSeed + 1);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string text = RandomText(rng, 10);
        SCOPED_TRACE(text);

        // Runs one canonicaliser over the text and returns only the component it reported, without
        // separators written around it. Feeding back a query's leading "?" would make the second
        // input differ from the component being tested.
        auto canon = [](const std::string& in, auto fn) {
            std::string out;
            StdStringCanonOutput output(&out);
            Component component;
            const bool valid = fn(in, &output, &component);
            output.Complete();
            return std::make_pair(Text(out, component), valid);
        };
        auto path = [](const std::string& in, CanonOutput* o, Component* c) {
            return CanonicalizePath(in.data(), Whole(in), o, c);
        };
        // The query and ref canonicalisers return nothing, so their wrappers report true to fit
        // the signature shared with the others.
        auto query = [](const std::string& in, CanonOutput* o, Component* c) {
            CanonicalizeQuery(in.data(), Whole(in), nullptr, o, c);
            return true;
        };
        auto ref = [](const std::string& in, CanonOutput* o, Component* c) {
            CanonicalizeRef(in.data(), Whole(in), o, c);
            return true;
        };
        auto host = [](const std::string& in, CanonOutput* o, Component* c) {
            return CanonicalizeHost(in.data(), Whole(in), o, c);
        };
        auto scheme = [](const std::string& in, CanonOutput* o, Component* c) {
            return CanonicalizeScheme(in.data(), Whole(in), o, c);
        };

        // The unary plus turns each captureless lambda into a plain function pointer. Lambdas have
        // distinct types, and the braced list needs a single one; adding a capture would stop this
        // from compiling.
        for (auto fn : {+path, +query, +ref}) {
            const auto once = canon(text, fn);
            const auto twice = canon(once.first, fn);
            // For path, query and ref the text must be stable even when the first pass was
            // invalid. Validity may improve on the second pass but must not get worse.
            ASSERT_EQ(twice.first, once.first);
            // A path can turn valid when ".." removed its bad part.
            ASSERT_TRUE(twice.second || !once.second);
        }
        // Hosts and schemes are held to a narrower promise: only valid results without an escape
        // are run again, and then both the text and the validity must match.
        for (auto fn : {+host, +scheme}) {
            const auto once = canon(text, fn);
            if (once.second && once.first.find('%') == std::string::npos) {
                ASSERT_EQ(canon(once.first, fn), once);
            }
        }
    }
}

TEST(UrlCanonPropertiesTest, HostEscapedOnTheFirstPassIsRefusedOnTheSecond)
{
    std::string once;
    Parsed once_parsed;
    ASSERT_TRUE(CanonicalizeURL("http://a b/", &once, &once_parsed));
    EXPECT_EQ(once, "http://a%20b/");

    std::string twice;
    Parsed twice_parsed;
    EXPECT_FALSE(CanonicalizeURL(once, &twice, &twice_parsed));
    EXPECT_EQ(twice, "http:///");
}

// Stays within 0x00 to 0x7F because the caller widens the text character by character. Above that
// range narrow bytes are read as UTF-8 while wide units are code points, so the two runs would
// rightly differ.
std::string RandomASCII(std::mt19937& rng)
{
    // Mostly printable characters with some controls, biased towards the
    // characters the URL code treats specially.
    static const std::string kSpecial = ":/\\?#@[].%0123456789abcdefxX ";
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> any(0, 0x7F);
    std::uniform_int_distribution<size_t> special(0, kSpecial.size() - 1);
    std::string text;
    for (int n = length(rng); n > 0; --n) {
        // Five of the ten values of kind choose a special character; the other half is drawn from
        // all of ASCII, which includes NUL and can hit the special characters too.
        text += kind(rng) < 5 ? kSpecial[special(rng)] : static_cast<char>(any(rng));
    }
    return text;
}

// Runs every parser and canonicaliser on the text and records what each
// produced, so narrow and wide runs can be compared.
template <typename CHAR>
std::vector<std::string> Outcomes(const std::basic_string<CHAR>& text)
{
    // Results are turned into narrow strings whatever CHAR is, so the vectors of both runs can be
    // compared directly. The order of the entries matters: each must describe the same call in
    // both runs.
    std::vector<std::string> outcomes;
    const CHAR* spec = text.data();
    const int len = static_cast<int>(text.size());
    const Component whole(0, len);

    // Positions are recorded as numbers, so an absent component, with length -1, differs from an
    // empty one. They are comparable because an ASCII text has the same indexes in both widths.
    auto record_parsed = [&outcomes](const Parsed& p) {
        std::string line;
        for (auto member : {&Parsed::scheme, &Parsed::username, &Parsed::password, &Parsed::host, &Parsed::port,
                 &Parsed::path, &Parsed::query, &Parsed::ref}) {
            line += std::to_string((p.*member).begin) + "," + std::to_string((p.*member).len) + ";";
        }
        outcomes.push_back(line);
    };

    Parsed parsed;
    ParseStandardURL(spec, len, &parsed);
    record_parsed(parsed);
    std::string canonical;
    Parsed canonical_parsed;
    const bool valid = CanonicalizeParsedURL(spec, parsed, &canonical, &canonical_parsed);
    outcomes.push_back(canonical + (valid ? " valid" : " invalid"));

    Parsed path_url;
    ParsePathURL(spec, len, false, &path_url);
    record_parsed(path_url);
    Parsed mailto;
    ParseMailtoURL(spec, len, &mailto);
    record_parsed(mailto);

    std::string out;
    // The calls below append to this one output in turn. Their return values are recorded one by
    // one, and the joined text once at the end, after Complete().
    StdStringCanonOutput output(&out);
    CanonHostInfo info;
    CanonicalizeHostVerbose(spec, whole, &output, &info);
    outcomes.push_back(std::to_string(info.family) + " " + std::to_string(info.num_ipv4_components));
    outcomes.push_back(std::to_string(CanonicalizeHostSubstring(spec, whole, &output)));
    Component ignored;
    outcomes.push_back(std::to_string(CanonicalizeScheme(spec, whole, &output, &ignored)));
    outcomes.push_back(std::to_string(CanonicalizePort(spec, whole, 80, &output, &ignored)));
    outcomes.push_back(std::to_string(CanonicalizePartialPath(spec, whole, 0, &output)));
    Component file_name;
    ExtractFileName(spec, whole, &file_name);
    outcomes.push_back(std::to_string(file_name.begin) + "," + std::to_string(file_name.len));
    output.Complete();
    outcomes.push_back(out);

    std::string whole_url;
    std::string whole_host;
    outcomes.push_back(std::to_string(CanonicalizeWhole(text, &whole_url, &whole_host)) + whole_url);

    // The texts can be longer than the 8 characters this buffer starts with, so larger results
    // make it grow.
    RawCanonOutputT<CHAR, 8> buffer;
    int stripped_len = 0;
    bool markup = false;
    const CHAR* stripped = RemoveURLWhitespace(spec, len, &buffer, &stripped_len, &markup);
    // A pointer can't be compared between the two widths, so what is recorded is whether the input
    // itself was returned or a stripped copy.
    outcomes.push_back(std::to_string(stripped_len) + std::to_string(markup) + std::to_string(stripped == spec));
    return outcomes;
}

TEST(UrlCanonPropertiesTest, NarrowAndWideInputAgreeOnASCII)
{
    std::mt19937 rng(kSeed + 2);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string narrow = RandomASCII(rng);
        // Copying by iterator widens each char to one wchar_t of the same value, which holds
        // because the text is pure ASCII.
        const std::wstring wide(narrow.begin(), narrow.end());
        ASSERT_EQ(Outcomes(narrow), Outcomes(wide)) << "input: " << narrow;
    }
}

// Picks a component that stays within the text, as the canonicalisers have no length to check
// against. With len 5 and begin 3 the length is drawn from -1 to 2, where -1 stands for absent. A
// begin equal to len is allowed and gives an empty or absent component at the very end.
Component RandomComponent(std::mt19937& rng, int len)
{
    const int begin = std::uniform_int_distribution<int>(0, len)(rng);
    const int component_len = std::uniform_int_distribution<int>(-1, len - begin)(rng);
    return component_len < 0 ? Component() : Component(begin, component_len);
}

template <typename CHAR>
void FeedEverything(const std::basic_string<CHAR>& text, std::mt19937& rng)
{
    // Nothing is asserted in this function. It passes if the calls return without a crash or a
    // sanitizer report, so the results, including those of Outcomes(), are dropped.
    const CHAR* spec = text.data();
    const int len = static_cast<int>(text.size());
    Outcomes(text);

    std::string out;
    StdStringCanonOutput output(&out);
    Component c;
    Component d;
    // The components are drawn independently, so they may overlap or cut through an escape or a
    // multi-byte character, which a parser would seldom produce.
    CanonicalizeUserInfo(spec, RandomComponent(rng, len), spec, RandomComponent(rng, len), &output, &c, &d);
    CanonicalizeRef(spec, RandomComponent(rng, len), &output, &c);
    CanonicalizeQuery(spec, RandomComponent(rng, len), nullptr, &output, &c);
    CanonicalizePath(spec, RandomComponent(rng, len), &output, &c);
    CanonicalizeHost(spec, RandomComponent(rng, len), &output, &c);
    CanonicalizePort(spec, RandomComponent(rng, len), -1, &output, &c);
    CanonicalizeScheme(spec, RandomComponent(rng, len), &output, &c);
    output.Complete();

    // Sixteen bytes fit an IPv6 address; the IPv4 call shares the array and needs only four of
    // them.
    unsigned char address[16];
    int components = 0;
    const Component host = RandomComponent(rng, len);
    IPv4AddressToNumber(spec, host, address, &components);
    IPv6AddressToNumber(spec, host, address);

    Component query = RandomComponent(rng, len);
    Component key;
    Component value;
    // The body is empty because the call itself moves query forward. The loop also checks that it
    // makes progress: a call that returned true without consuming anything would hang the test.
    while (ExtractQueryKeyValue(spec, &query, &key, &value)) {
    }
    Parsed parsed;
    // The start may be any offset from 0 to len inclusive, so it need not follow a real scheme and
    // may leave nothing to parse.
    ParseAfterScheme(spec, len, std::uniform_int_distribution<int>(0, len)(rng), &parsed);
    parsed.CountCharactersBefore(Parsed::REF, true);
    parsed.GetContent();
    SchemeType type;
    GetStandardSchemeType(spec, RandomComponent(rng, len), &type);
}

TEST(UrlCanonPropertiesTest, RandomTextFuzz)
{
    std::mt19937 rng(kSeed + 3);
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> byte(0, 0xFF);
    std::uniform_int_distribution<int> kind(0, 5);
    // Unpaired surrogates, values beyond the last code point 0x10FFFF and the extremes of a 32-bit
    // wchar_t. Where wchar_t has 16 bits the casts cut the larger ones down, so 0x110000 becomes
    // 0.
    static const wchar_t kWideSpecial[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDBFF),
        static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xFFFE), static_cast<wchar_t>(0x110000),
        static_cast<wchar_t>(-1), static_cast<wchar_t>(0x7FFFFFFF), L'%', L':', L'.'};
    std::uniform_int_distribution<size_t> wide_special(0, std::size(kWideSpecial) - 1);
    std::uniform_int_distribution<int> code_point(0, 0x10FFFF);

    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string narrow;
        std::wstring wide;
        for (int n = length(rng); n > 0; --n) {
            // One draw steers both texts. Values 0 and 1 add a whole piece to the narrow text,
            // while the wide one gets a special unit for 0 and any code point, surrogates
            // included, for 1. Otherwise each takes its own random byte, so the two texts are
            // unrelated and must not be compared.
            const int k = kind(rng);
            narrow += k < 2 ? kPieces[static_cast<size_t>(byte(rng)) % kPieces.size()]
                            : std::string(1, static_cast<char>(byte(rng)));
            if (k == 0) {
                wide += kWideSpecial[wide_special(rng)];
            } else if (k == 1) {
                wide += static_cast<wchar_t>(code_point(rng));
            } else {
                wide += static_cast<wchar_t>(byte(rng));
            }
        }
        FeedEverything(narrow, rng);
        FeedEverything(wide, rng);
    }
}

}  // namespace
}  // namespace url
