#include "Utils/MatchPattern/url/UrlParse.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// A component as the text it covers, or "<absent>".
std::string ComponentText(const std::string& spec, const Component& c)
{
    if (!c.is_valid()) {
        return "<absent>";
    }
    return spec.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len));
}

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

struct StandardCase {
    const char* input;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* ref;
};

constexpr const char* kAbsent = "<absent>";

TEST(UrlParseTest, ParseStandardURLSplitsEveryComponent)
{
    const StandardCase cases[] = {
        {"", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        {"   ", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        {"http:", "http", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://", "http", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://user:pass@host:80/p/a?q=1#frag", "http", "user", "pass", "host", "80", "/p/a", "q=1", "frag"},
        {"  http://host/p  ", "http", kAbsent, kAbsent, "host", kAbsent, "/p", kAbsent, kAbsent},
        // The number of slashes after the scheme does not matter.
        {"http:host/p", "http", kAbsent, kAbsent, "host", kAbsent, "/p", kAbsent, kAbsent},
        {"http:///host/p", "http", kAbsent, kAbsent, "host", kAbsent, "/p", kAbsent, kAbsent},
        {"http://@h", "http", "", kAbsent, "h", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://u:@h", "http", "u", "", "h", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://a@b@h", "http", "a@b", kAbsent, "h", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://u:p:q@h", "http", "u", "p:q", "h", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://h:", "http", kAbsent, kAbsent, "h", "", kAbsent, kAbsent, kAbsent},
        {"http://:80", "http", kAbsent, kAbsent, kAbsent, "80", kAbsent, kAbsent, kAbsent},
        {"http://[::1]:8080/", "http", kAbsent, kAbsent, "[::1]", "8080", "/", kAbsent, kAbsent},
        {"http://[::1", "http", kAbsent, kAbsent, "[::1", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://[::1]", "http", kAbsent, kAbsent, "[::1]", kAbsent, kAbsent, kAbsent, kAbsent},
        {"http://host:80:90", "http", kAbsent, kAbsent, "host:80", "90", kAbsent, kAbsent, kAbsent},
        {"http://a\\b", "http", kAbsent, kAbsent, "a", kAbsent, "\\b", kAbsent, kAbsent},
        {"http://h/p#r?x", "http", kAbsent, kAbsent, "h", kAbsent, "/p", kAbsent, "r?x"},
        {"http://h?", "http", kAbsent, kAbsent, "h", kAbsent, kAbsent, "", kAbsent},
        {"http://h#", "http", kAbsent, kAbsent, "h", kAbsent, kAbsent, kAbsent, ""},
        {"http://h/?#", "http", kAbsent, kAbsent, "h", kAbsent, "/", "", ""},
        {"://h", "", kAbsent, kAbsent, "h", kAbsent, kAbsent, kAbsent, kAbsent},
        {"host/p", kAbsent, kAbsent, kAbsent, "host", kAbsent, "/p", kAbsent, kAbsent},
    };
    for (const StandardCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string spec = c.input;
        const std::wstring wide = Widen(spec);
        Parsed parsed;
        Parsed wide_parsed;
        ParseStandardURL(spec.data(), static_cast<int>(spec.size()), &parsed);
        ParseStandardURL(wide.data(), static_cast<int>(wide.size()), &wide_parsed);

        EXPECT_EQ(ComponentText(spec, parsed.scheme), c.scheme);
        EXPECT_EQ(ComponentText(spec, parsed.username), c.username);
        EXPECT_EQ(ComponentText(spec, parsed.password), c.password);
        EXPECT_EQ(ComponentText(spec, parsed.host), c.host);
        EXPECT_EQ(ComponentText(spec, parsed.port), c.port);
        EXPECT_EQ(ComponentText(spec, parsed.path), c.path);
        EXPECT_EQ(ComponentText(spec, parsed.query), c.query);
        EXPECT_EQ(ComponentText(spec, parsed.ref), c.ref);
        for (auto member : {&Parsed::scheme, &Parsed::username, &Parsed::password, &Parsed::host, &Parsed::port,
                 &Parsed::path, &Parsed::query, &Parsed::ref}) {
            EXPECT_EQ(parsed.*member, wide_parsed.*member);
        }
    }
}

TEST(UrlParseTest, TrimmingKeepsUtf8LettersAtTheEnds)
{
    // "http://h/é" and "é" + "http://h/": the UTF-8 bytes are not controls.
    const std::string trailing = "http://h/\xC3\xA9 \x01";
    Parsed parsed;
    ParseStandardURL(trailing.data(), static_cast<int>(trailing.size()), &parsed);
    EXPECT_EQ(ComponentText(trailing, parsed.path), "/\xC3\xA9");

    const std::wstring wide = L"http://h/\u00E9 ";
    Parsed wide_parsed;
    ParseStandardURL(wide.data(), static_cast<int>(wide.size()), &wide_parsed);
    EXPECT_EQ(wide_parsed.path, Component(8, 2));

    const std::string leading = "\xC3\xA9:x";
    Component scheme;
    ASSERT_TRUE(ExtractScheme(leading.data(), static_cast<int>(leading.size()), &scheme));
    EXPECT_EQ(ComponentText(leading, scheme), "\xC3\xA9");

    std::string path_url = "about:\xC3\xA9";
    ParsePathURL(path_url.data(), static_cast<int>(path_url.size()), true, &parsed);
    EXPECT_EQ(ComponentText(path_url, parsed.path), "\xC3\xA9");
}

TEST(UrlParseTest, ExtractScheme)
{
    struct Case {
        const char* input;
        bool found;
        const char* scheme;
    } const cases[] = {
        {"http://x", true, "http"},
        {"  \tHTTP:", true, "HTTP"},
        {":x", true, ""},
        {"a b:c", true, "a b"},
        {"nocolon", false, ""},
        {"   ", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string spec = c.input;
        Component scheme(7, 7);
        EXPECT_EQ(ExtractScheme(spec.data(), static_cast<int>(spec.size()), &scheme), c.found);
        if (c.found) {
            EXPECT_EQ(ComponentText(spec, scheme), c.scheme);
        } else {
            EXPECT_EQ(scheme, Component(7, 7));
        }
    }
}

TEST(UrlParseTest, ParsePort)
{
    struct Case {
        const char* port;
        int expected;
    } const cases[] = {
        {"80", 80},
        {"00080", 80},
        {"000000", 0},
        {"0", 0},
        {"65535", 65535},
        {"65536", PORT_INVALID},
        {"8a", PORT_INVALID},
        {"123456", PORT_INVALID},
        {"0000065535", 65535},
        {"", PORT_UNSPECIFIED},
        {"-1", PORT_INVALID},
        {" 1", PORT_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string spec = c.port;
        const std::wstring wide = Widen(spec);
        const Component port(0, static_cast<int>(spec.size()));
        EXPECT_EQ(ParsePort(spec.data(), port), c.expected);
        EXPECT_EQ(ParsePort(wide.data(), port), c.expected);
    }
    EXPECT_EQ(ParsePort("80", Component()), PORT_UNSPECIFIED);
}

TEST(UrlParseTest, ParsePathURLAndMailtoURL)
{
    struct Case {
        const char* input;
        bool mailto;
        const char* scheme;
        const char* path;
        const char* query;
        const char* ref;
    } const cases[] = {
        {"about:", false, "about", kAbsent, kAbsent, kAbsent},
        {"about:blank", false, "about", "blank", kAbsent, kAbsent},
        {"javascript:a?b#c?d", false, "javascript", "a", "b", "c?d"},
        {"  ", false, kAbsent, kAbsent, kAbsent, kAbsent},
        {"no scheme", false, kAbsent, "no scheme", kAbsent, kAbsent},
        {"mailto:", true, "mailto", kAbsent, kAbsent, kAbsent},
        {"mailto:a?b#c", true, "mailto", "a", "b#c", kAbsent},
        {"mailto:?x", true, "mailto", kAbsent, "x", kAbsent},
        {"a@b.c", true, kAbsent, "a@b.c", kAbsent, kAbsent},
        {"", true, kAbsent, kAbsent, kAbsent, kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string spec = c.input;
        Parsed parsed;
        parsed.host = Component(1, 1);
        if (c.mailto) {
            ParseMailtoURL(spec.data(), static_cast<int>(spec.size()), &parsed);
        } else {
            ParsePathURL(spec.data(), static_cast<int>(spec.size()), true, &parsed);
        }
        EXPECT_EQ(ComponentText(spec, parsed.scheme), c.scheme);
        EXPECT_EQ(ComponentText(spec, parsed.path), c.path);
        EXPECT_EQ(ComponentText(spec, parsed.query), c.query);
        EXPECT_EQ(ComponentText(spec, parsed.ref), c.ref);
        EXPECT_FALSE(parsed.host.is_valid());
    }

    // Without end trimming, trailing spaces stay in the path.
    const std::string spaced = "javascript:x  ";
    Parsed parsed;
    ParsePathURL(spaced.data(), static_cast<int>(spaced.size()), false, &parsed);
    EXPECT_EQ(ComponentText(spaced, parsed.path), "x  ");
}

TEST(UrlParseTest, ParsePathInternalReportsAnEmptyPath)
{
    TestSupport::CheckReports reports;
    Component path(9, 9);
    Component query(9, 9);
    Component ref(9, 9);
    ParsePathInternal("abc", Component(1, 0), &path, &query, &ref);
    EXPECT_FALSE(path.is_valid());
    EXPECT_FALSE(query.is_valid());
    EXPECT_FALSE(ref.is_valid());
    ASSERT_EQ(reports.Messages().size(), 1u);
    EXPECT_EQ(reports.Messages()[0], "Check failed: [path.len > 0] We should never have 0 length paths");
}

TEST(UrlParseTest, NegativeLengthIsReportedAndParsedAsEmpty)
{
    TestSupport::CheckReports reports;
    Parsed parsed;
    ParseStandardURL("http://x", -1, &parsed);
    EXPECT_FALSE(parsed.scheme.is_valid());
    EXPECT_FALSE(parsed.host.is_valid());
    ASSERT_EQ(reports.Messages().size(), 1u);
    EXPECT_EQ(reports.Messages()[0], "Check failed: [spec_len >= 0] ");
}

TEST(UrlParseTest, ExtractFileName)
{
    struct Case {
        const char* path;
        const char* file_name;
    } const cases[] = {
        {"/dir/a.txt;p=1", "a.txt"},
        {"/dir/a;b;c", "a"},
        {"/dir/", ""},
        {"a.txt", "a.txt"},
        {"/d\\f", "f"},
        {"", kAbsent},
        {";x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string spec = c.path;
        Component file_name;
        ExtractFileName(spec.data(), Component(0, static_cast<int>(spec.size())), &file_name);
        EXPECT_EQ(ComponentText(spec, file_name), c.file_name);
    }
}

TEST(UrlParseTest, ExtractQueryKeyValueWalksEveryPair)
{
    const std::string spec = "a&b=1&=2&c==3&";
    Component query(0, static_cast<int>(spec.size()));
    Component key;
    Component value;
    std::vector<std::pair<std::string, std::string>> pairs;
    while (ExtractQueryKeyValue(spec.data(), &query, &key, &value)) {
        pairs.emplace_back(ComponentText(spec, key), ComponentText(spec, value));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"a", ""}, {"b", "1"}, {"", "2"}, {"c", "=3"}};
    EXPECT_EQ(pairs, expected);

    Component absent;
    EXPECT_FALSE(ExtractQueryKeyValue(spec.data(), &absent, &key, &value));
}

TEST(ParsedTest, LengthContentAndPositions)
{
    const std::string spec = "http://u:p@h:8/p?q#r";
    Parsed parsed;
    ParseStandardURL(spec.data(), static_cast<int>(spec.size()), &parsed);
    EXPECT_EQ(parsed.Length(), static_cast<int>(spec.size()));
    // The content begins at the first component after the scheme.
    EXPECT_EQ(ComponentText(spec, parsed.GetContent()), "u:p@h:8/p?q#r");

    struct Case {
        Parsed::ComponentType type;
        bool include_delimiter;
        int expected;
    } const cases[] = {
        {Parsed::SCHEME, false, 0},
        {Parsed::USERNAME, false, 7},
        {Parsed::PASSWORD, false, 9},
        {Parsed::HOST, false, 11},
        {Parsed::PORT, false, 13},
        {Parsed::PORT, true, 12},
        {Parsed::PATH, false, 14},
        {Parsed::QUERY, false, 17},
        {Parsed::QUERY, true, 16},
        {Parsed::REF, false, 19},
        {Parsed::REF, true, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.include_delimiter);
        EXPECT_EQ(parsed.CountCharactersBefore(c.type, c.include_delimiter), c.expected);
    }

    // Absent components: the position where they would start.
    const std::string short_spec = "http://h/p";
    ParseStandardURL(short_spec.data(), static_cast<int>(short_spec.size()), &parsed);
    EXPECT_EQ(parsed.CountCharactersBefore(Parsed::USERNAME, false), 7);
    EXPECT_EQ(parsed.CountCharactersBefore(Parsed::PORT, true), 8);
    EXPECT_EQ(parsed.CountCharactersBefore(Parsed::QUERY, false), 10);
    EXPECT_EQ(parsed.CountCharactersBefore(Parsed::REF, true), 10);

    ParsePathURL("about:", 6, true, &parsed);
    EXPECT_FALSE(parsed.GetContent().is_valid());
    const std::string blank = "about:blank";
    ParsePathURL(blank.data(), static_cast<int>(blank.size()), true, &parsed);
    EXPECT_EQ(ComponentText(blank, parsed.GetContent()), "blank");
}

TEST(ParsedTest, CopiesInnerComponentsDeeply)
{
    Parsed inner;
    inner.scheme = Component(11, 4);
    Parsed outer;
    outer.scheme = Component(0, 10);
    outer.set_inner_parsed(inner);

    Parsed copy(outer);
    ASSERT_NE(copy.inner_parsed(), nullptr);
    EXPECT_NE(copy.inner_parsed(), outer.inner_parsed());
    EXPECT_EQ(copy.inner_parsed()->scheme, Component(11, 4));

    Parsed assigned;
    assigned = outer;
    outer.inner_parsed()->scheme = Component(1, 1);
    EXPECT_EQ(assigned.inner_parsed()->scheme, Component(11, 4));

    assigned = Parsed();
    EXPECT_EQ(assigned.inner_parsed(), nullptr);

    Parsed& self = outer;
    outer = self;
    ASSERT_NE(outer.inner_parsed(), nullptr);
    EXPECT_EQ(outer.inner_parsed()->scheme, Component(1, 1));
}

}  // namespace
}  // namespace url
