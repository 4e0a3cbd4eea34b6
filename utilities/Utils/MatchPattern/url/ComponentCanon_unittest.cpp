/*
 * Runs each component canonicaliser on its own and compares the text written, the validity and the
 * reported position with tables of expected results. A shared helper sets up an output that
 * already holds a prefix, calls a callback on it and packs the outcome into a Result; thin
 * wrappers supply the callback for narrow or wide strings. Most tables are run in narrow form
 * first, then widened byte by byte and expected to agree, except for rows whose bytes are UTF-8
 * rather than ASCII. The whitespace test stands apart, because that function returns a pointer
 * instead of appending a component.
 */
#include "Utils/MatchPattern/url/ComponentCanon.h"

#include "TestLog.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// The output begins with a prefix so that output components are checked
// against their real positions.
constexpr int kPrefixLen = 3;

// The two coordinates differ: text has the prefix cut off, while out still counts from the start
// of the whole output. An offset from out therefore needs kPrefixLen taken off before it can index
// text.
struct Result {
    std::string text;
    bool valid = true;
    Component out;
};

// Output is completed before the string is read, so that the string has its final length. The
// callback gets the output and the component to fill, and its return value becomes valid.
template <typename Fn>
Result Canonicalize(Fn fn)
{
    std::string out = "pre";
    StdStringCanonOutput output(&out);
    Result result;
    result.valid = fn(&output, &result.out);
    output.Complete();
    result.text = out.substr(kPrefixLen);
    return result;
}

// Gives the part of the text that the component claims to cover. With begin 3 and len 4 for
// "http:" it returns "http". The marker "<absent>" keeps an absent component apart from a present
// but empty one, which gives "".
std::string Covered(const Result& result)
{
    if (!result.out.is_valid()) {
        return "<absent>";
    }
    return result.text.substr(static_cast<size_t>(result.out.begin - kPrefixLen), static_cast<size_t>(result.out.len));
}

// Copies one byte to one wide unit without decoding UTF-8. Only ASCII text keeps its meaning this
// way; a byte above 0x7F becomes some other value, possibly negative where char is signed.
std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The component is passed separately from the string so that absent and empty components can be
// tried over text that is not empty.
template <typename CHAR>
Result Scheme(const std::basic_string<CHAR>& s, Component c)
{
    return Canonicalize([&](CanonOutput* o, Component* out) { return CanonicalizeScheme(s.data(), c, o, out); });
}

// Digits, '+', '-' and '.' are accepted only after the first character, so "1abc" has its '1'
// escaped to "%31". An existing '%' is left as it is but still makes the scheme invalid. The lone
// byte 0xFF is no UTF-8, so it comes out as the escaped bytes of U+FFFD.
TEST(ComponentCanonTest, Scheme)
{
    struct Case {
        const char* scheme;
        const char* expected;
        bool valid;
    } const cases[] = {
        {"HTTP", "http:", true},
        {"a+b-c.9", "a+b-c.9:", true},
        {"1abc", "%31abc:", false},
        {"+a", "%2Ba:", false},
        {"a%41", "a%41:", false},
        {"a b", "a%20b:", false},
        {"a:b", "a%3Ab:", false},
        {"\xC3\xA9t", "%C3%A9t:", false},
        {"a\xFF", "a%EF%BF%BD:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        const std::string scheme = c.scheme;
        const Component component(0, static_cast<int>(scheme.size()));
        const Result narrow = Scheme(scheme, component);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ(narrow.valid, c.valid);
        // The reported component stops before the ':', even though the canonicaliser writes it.
        EXPECT_EQ(Covered(narrow) + ":", narrow.text);
        if (scheme.find('\xC3') == std::string::npos && scheme.find('\xFF') == std::string::npos) {
            const Result wide = Scheme(Widen(scheme), component);
            EXPECT_EQ(wide.text, narrow.text);
            EXPECT_EQ(wide.valid, narrow.valid);
        }
    }

    // One wide unit 0xE9 must give the same two escaped bytes as the narrow pair C3 A9 in the
    // table.
    const Result wide_letter = Scheme(std::wstring(L"\u00E9"), Component(0, 1));
    EXPECT_EQ(wide_letter.text, "%C3%A9:");
    EXPECT_FALSE(wide_letter.valid);

    // Absent and empty schemes behave alike: the ':' is still written and the output component is
    // empty at the prefix's end, not absent. The 'x' must not show up in the output.
    for (const Component& empty : {Component(), Component(0, 0)}) {
        const Result result = Scheme(std::string("x"), empty);
        EXPECT_EQ(result.text, ":");
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.out, Component(kPrefixLen, 0));
    }
}

// The low byte of 0x141 is 0x41, the code of 'A', so a lookup that cut the unit down to eight bits
// would wrongly answer 'a'. The value -1 checks the far end of the range, whether wchar_t is
// signed or not.
TEST(ComponentCanonTest, CanonicalSchemeChar)
{
    EXPECT_EQ(CanonicalSchemeChar(L'A'), 'a');
    EXPECT_EQ(CanonicalSchemeChar(L'+'), '+');
    EXPECT_EQ(CanonicalSchemeChar(L'9'), '9');
    EXPECT_EQ(CanonicalSchemeChar(L':'), 0);
    EXPECT_EQ(CanonicalSchemeChar(static_cast<wchar_t>(0x141)), 0);
    EXPECT_EQ(CanonicalSchemeChar(static_cast<wchar_t>(-1)), 0);
}

// A password without a username leaves an empty but present username before the ':'. An empty
// password drops the ':' and is reported absent, and when both are empty not even the '@' is
// written. Inside a name, ':' and '@' are escaped because they would otherwise split the user
// information differently when read again.
TEST(ComponentCanonTest, UserInfo)
{
    struct Case {
        const char* username;  // null: absent
        const char* password;  // null: absent
        const char* expected;
        const char* out_username;
        const char* out_password;
    } const cases[] = {
        {"user", "pass", "user:pass@", "user", "pass"},
        {nullptr, "pass", ":pass@", "", "pass"},
        {"", "pass", ":pass@", "", "pass"},
        {"user", "", "user@", "user", "<absent>"},
        {"user", nullptr, "user@", "user", "<absent>"},
        {"", "", "", "<absent>", "<absent>"},
        {nullptr, nullptr, "", "<absent>", "<absent>"},
        {"a b:c@d", "\xC3\xA9/%41", "a%20b%3Ac%40d:%C3%A9%2F%41@", "a%20b%3Ac%40d", "%C3%A9%2F%41"},
    };
    for (const Case& c : cases) {
        const std::string username = c.username ? c.username : "";
        const std::string password = c.password ? c.password : "";
        SCOPED_TRACE(username + "|" + password);
        const Component user_component = c.username ? Component(0, static_cast<int>(username.size())) : Component();
        const Component pass_component = c.password ? Component(0, static_cast<int>(password.size())) : Component();
        // Result has room for one component only, so the password's position is caught here
        // through the lambda.
        Component out_password;
        const Result result = Canonicalize([&](CanonOutput* o, Component* out_username) {
            return CanonicalizeUserInfo(
                username.data(), user_component, password.data(), pass_component, o, out_username, &out_password);
        });
        EXPECT_TRUE(result.valid);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(Covered(result), c.out_username);
        // A Result built on the spot pairs the same text with the password's component, so that
        // Covered can be reused.
        EXPECT_EQ(Covered({result.text, true, out_password}), c.out_password);
    }
}

template <typename CHAR>
Result Port(const std::basic_string<CHAR>& port, int default_port)
{
    return Canonicalize([&](CanonOutput* o, Component* out) {
        return CanonicalizePort(port.data(), Component(0, static_cast<int>(port.size())), default_port, o, out);
    });
}

// The default port is compared by value, not by spelling: "0080" is 80 and disappears, while
// "00443" is written as 443. With -1 nothing counts as the default, so even "0" is kept, but it
// goes when the default is 0. The upper limit is 65535; 65536 keeps its text and is invalid.
TEST(ComponentCanonTest, Port)
{
    struct Case {
        const char* port;
        int default_port;
        const char* expected;
        bool valid;
    } const cases[] = {
        {"80", 80, "", true},
        {"0080", 80, "", true},
        {"8080", 80, ":8080", true},
        {"00443", -1, ":443", true},
        {"0", -1, ":0", true},
        {"0", 0, "", true},
        {"", 80, "", true},
        {"65535", 80, ":65535", true},
        {"65536", 80, ":65536", false},
        {"8a", 80, ":8a", false},
        {"1 2", 80, ":1%202", false},
        {"99999999", -1, ":99999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string port = c.port;
        const Result narrow = Port(port, c.default_port);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ(narrow.valid, c.valid);
        // A port left out must be reported as absent, not as an empty component.
        if (narrow.text.empty()) {
            EXPECT_FALSE(narrow.out.is_valid());
        } else {
            EXPECT_EQ(":" + Covered(narrow), narrow.text);
        }
        const Result wide = Port(Widen(port), c.default_port);
        EXPECT_EQ(wide.text, narrow.text);
        EXPECT_EQ(wide.valid, narrow.valid);
    }
    EXPECT_EQ(Port(std::string("8\xC3\xA9"), 80).text, ":8%C3%A9");
}

// The canonicaliser returns nothing, so the callback returns true just to fit the helper; valid
// carries no information here.
template <typename CHAR>
Result Ref(const std::basic_string<CHAR>& ref, Component component)
{
    return Canonicalize([&](CanonOutput* o, Component* out) {
        CanonicalizeRef(ref.data(), component, o, out);
        return true;
    });
}

// The rows hold std::string with an explicit length because one contains a NUL, which would end a
// C string early. That NUL is dropped from the output, whereas the other control characters are
// escaped. A second '#' and an existing "%41" pass through unchanged.
TEST(ComponentCanonTest, Ref)
{
    struct Case {
        std::string ref;
        const char* expected;
    } const cases[] = {
        {"frag", "#frag"},
        {"", "#"},
        {"a b<c>\"`", "#a%20b%3Cc%3E%22%60"},
        {"a#b?c%41{}|", "#a#b?c%41{}|"},
        {std::string("a\0b", 3), "#ab"},
        {"\x01\x7F", "#%01%7F"},
        {"\xC3\xA9\xFF", "#%C3%A9%EF%BF%BD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        const Component component(0, static_cast<int>(c.ref.size()));
        const Result narrow = Ref(c.ref, component);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ("#" + Covered(narrow), narrow.text);
        if (c.ref.find('\xC3') == std::string::npos) {
            EXPECT_EQ(Ref(Widen(c.ref), component).text, narrow.text);
        }
    }
    // An absent fragment writes nothing, unlike the empty one in the table, which still writes
    // "#".
    const Result absent = Ref(std::string("x"), Component());
    EXPECT_EQ(absent.text, "");
    EXPECT_FALSE(absent.out.is_valid());
    EXPECT_EQ(Ref(std::wstring(L"\u00E9"), Component(0, 1)).text, "#%C3%A9");
}

template <typename CHAR>
Result Host(const std::basic_string<CHAR>& host, Component component)
{
    return Canonicalize(
        [&](CanonOutput* o, Component* out) { return CanonicalizeHost(host.data(), component, o, out); });
}

template <typename CHAR>
Result Host(const std::basic_string<CHAR>& host)
{
    return Host(host, Component(0, static_cast<int>(host.size())));
}

// Address parts may be hex or octal: 0x7F is 127, 0300 is 192 and 0250 is 168. In "0x7F.1" the
// last part fills the three remaining bytes, giving 127.0.0.1. The IPv4 tail of the IPv6 row
// becomes two hex groups, since 192.168 is c0a8 and 0.1 is 1. A part of 256 does not fit a byte,
// so that host is broken and keeps its text.
TEST(ComponentCanonTest, Host)
{
    TestSupport::TestLog log;
    struct Case {
        const char* host;
        const char* expected;
        bool valid;
    } const cases[] = {
        {"Example.COM", "example.com", true},
        {"a b", "a%20b", true},
        {"0x7F.1", "127.0.0.1", true},
        {"0300.0250.00.01", "192.168.0.1", true},
        {"1.2.3.4.", "1.2.3.4", true},
        {"[0:0::1]", "[::1]", true},
        {"[::FFFF:192.168.0.1]", "[::ffff:c0a8:1]", true},
        {"1.2.3.256", "1.2.3.256", false},
        {"[1::2::3]", "[1::2::3]", false},
        {"a:b", "a:b", false},
        {"a^b", "a%5Eb", false},
        {"my%41host", "", false},
        {"caf\xC3\xA9", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string host = c.host;
        const Result narrow = Host(host);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ(narrow.valid, c.valid);
        // The output host covers whatever was written, even for a broken one.
        EXPECT_EQ(narrow.out, Component(kPrefixLen, static_cast<int>(narrow.text.size())));
        if (host.find('\xC3') == std::string::npos) {
            const Result wide = Host(Widen(host));
            EXPECT_EQ(wide.text, narrow.text);
            EXPECT_EQ(wide.valid, narrow.valid);
        }
    }

    // An empty host is valid, unlike an empty scheme, and is reported as absent. A broken host
    // that wrote nothing is instead reported as present with length 0.
    for (const Component& empty : {Component(), Component(0, 0)}) {
        const Result result = Host(std::string("x"), empty);
        EXPECT_EQ(result.text, "");
        EXPECT_TRUE(result.valid);
        EXPECT_FALSE(result.out.is_valid());
    }
}

TEST(ComponentCanonTest, HostVerboseReportsTheAddress)
{
    std::string out = "pre";
    StdStringCanonOutput output(&out);
    const std::string host = "0xC0.0250.1";
    CanonHostInfo info;
    CanonicalizeHostVerbose(host.data(), Component(0, static_cast<int>(host.size())), &output, &info);
    output.Complete();
    EXPECT_EQ(out, "pre192.168.0.1");
    EXPECT_EQ(info.family, CanonHostInfo::IPV4);
    EXPECT_EQ(info.num_ipv4_components, 3);
    EXPECT_EQ(info.out_host, Component(3, 11));
    EXPECT_EQ(info.AddressLength(), 4);
    EXPECT_EQ(info.address[0], 192);
    EXPECT_EQ(info.address[3], 1);

    CanonHostInfo broken;
    const std::string bad = "[x]";
    CanonicalizeHostVerbose(bad.data(), Component(0, 3), &output, &broken);
    EXPECT_EQ(broken.family, CanonHostInfo::BROKEN);
}

// For input with nothing to remove, the pointer itself is compared, to prove that no copy was
// made. The "data:" exemption needs the input to start with exactly that text: a leading tab or a
// missing ':' loses it, so "\tdata:a\tb" becomes "data:ab".
TEST(ComponentCanonTest, RemoveURLWhitespace)
{
    RawCanonOutputT<char, 16> unused;
    const std::string clean = "http://a/b";
    int len = 0;
    bool markup = false;
    EXPECT_EQ(RemoveURLWhitespace(clean.data(), static_cast<int>(clean.size()), &unused, &len, &markup), clean.data());
    EXPECT_EQ(len, static_cast<int>(clean.size()));

    struct Case {
        std::string input;
        std::string expected;
        bool markup;
    } const cases[] = {
        {"ht\ttp://a\r\n/b", "http://a/b", false},
        {"javascript:a\t<b", "javascript:a<b", true},
        {"data:text/plain,a\tb", "data:text/plain,a\tb", false},
        {"\tdata:a\tb", "data:ab", false},
        {"data:\t", "data:\t", false},
        {"data\t", "data", false},
        {"\xC3\t\xA9", "\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Each row needs its own buffer because removal appends to it. The result may point into
        // this buffer or into the input, so both must live until the comparison.
        RawCanonOutputT<char, 16> buffer;
        bool narrow_markup = false;
        const char* result =
            RemoveURLWhitespace(c.input.data(), static_cast<int>(c.input.size()), &buffer, &len, &narrow_markup);
        EXPECT_EQ(std::string(result, static_cast<size_t>(len)), c.expected);
        EXPECT_EQ(narrow_markup, c.markup);

        const std::wstring wide = Widen(c.input);
        RawCanonOutputT<wchar_t, 16> wide_buffer;
        bool wide_markup = false;
        const wchar_t* wide_result =
            RemoveURLWhitespace(wide.data(), static_cast<int>(wide.size()), &wide_buffer, &len, &wide_markup);
        // Input and expectation are widened in the same way, so even the non-ASCII row can be
        // compared here.
        EXPECT_EQ(std::wstring(wide_result, static_cast<size_t>(len)), Widen(c.expected));
        EXPECT_EQ(wide_markup, c.markup);
    }

    // The flag is never cleared, and may be left out.
    const std::string plain = "a\tb";
    RawCanonOutputT<char, 16> buffer;
    // The flag starts as true and the input has no '<', so a function that assigned the flag
    // instead of only setting it would fail here.
    markup = true;
    RemoveURLWhitespace(plain.data(), 3, &buffer, &len, &markup);
    EXPECT_TRUE(markup);
    RawCanonOutputT<char, 16> second;
    // The length is written as 2 because the order in which arguments are evaluated is not fixed;
    // len might be read before the call has set it.
    EXPECT_EQ(std::string(RemoveURLWhitespace(plain.data(), 3, &second, &len, nullptr), 2u), "ab");
}

}  // namespace
}  // namespace url
