// file: and filesystem: URLs: parsing, canonicalisation and replacement.

#include "Utils/MatchPattern/url/FileSystemUrlCanon.h"
#include "Utils/MatchPattern/url/FileUrlCanon.h"
#include "Utils/MatchPattern/url/UrlParse.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// Compared as std::string content. It keeps a missing component apart from one that is present but
// empty, for which Text() gives "".
constexpr const char* kAbsent = "<absent>";

// The offsets index spec, so the Parsed must belong to the same text: the input after a parse,
// r.spec after canonicalisation.
std::string Text(const std::string& spec, const Component& c)
{
    return c.is_valid() ? spec.substr(static_cast<size_t>(c.begin), static_cast<size_t>(c.len)) : kAbsent;
}

// Turns each char into one wchar_t, so offsets found in the wide text also fit the narrow one. It
// does not decode UTF-8: the two bytes of "\xC3\xA9" become two wide units, both outside ASCII.
std::wstring WidenFileUrl(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The ranges in parsed refer to spec, the canonical text, and not to the input it came from.
struct FileResult {
    std::string spec;
    bool valid = false;
    Parsed parsed;
};

// Runs both stages: the local parsed holds positions in input and feeds the canonicaliser, which
// writes the text to r.spec and the new positions to r.parsed. Complete() has to come before
// anyone reads r.spec.
template <typename CHAR>
FileResult File(const std::basic_string<CHAR>& input)
{
    Parsed parsed;
    ParseFileURL(input.data(), static_cast<int>(input.size()), &parsed);
    FileResult r;
    StdStringCanonOutput output(&r.spec);
    r.valid = CanonicalizeFileURL(input.data(), static_cast<int>(input.size()), parsed, nullptr, &output, &r.parsed);
    output.Complete();
    return r;
}

// Same two stages as File(), but here r.parsed can also carry the inner URL's components.
template <typename CHAR>
FileResult FileSystem(const std::basic_string<CHAR>& input)
{
    Parsed parsed;
    ParseFileSystemURL(input.data(), static_cast<int>(input.size()), &parsed);
    FileResult r;
    StdStringCanonOutput output(&r.spec);
    r.valid =
        CanonicalizeFileSystemURL(input.data(), static_cast<int>(input.size()), parsed, nullptr, &output, &r.parsed);
    output.Complete();
    return r;
}

TEST(FileUrlCanonTest, ParseFileURL)
{
    const struct {
        const char* input;
        const char* scheme;
        const char* host;
        const char* path;
        const char* query;
        const char* ref;
    } cases[] = {
        {"", kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
        {"file:", "file", kAbsent, kAbsent, kAbsent, kAbsent},
        {"file://", "file", kAbsent, kAbsent, kAbsent, kAbsent},
        {"file://host", "file", "host", kAbsent, kAbsent, kAbsent},
        {"file://host/a/b?q#r", "file", "host", "/a/b", "q", "r"},
        {"file:///a", "file", kAbsent, "/a", kAbsent, kAbsent},
        {"file:////a", "file", kAbsent, "/a", kAbsent, kAbsent},
        {"file:\\\\h\\a", "file", "h", "\\a", kAbsent, kAbsent},
        {"file:/a", "file", kAbsent, "/a", kAbsent, kAbsent},
        {"file:a", "file", kAbsent, "a", kAbsent, kAbsent},
        {"  file:///a  ", "file", kAbsent, "/a", kAbsent, kAbsent},
        // Text without a scheme: a leading slash makes it a path.
        {"/foo.c:5", kAbsent, kAbsent, "/foo.c:5", kAbsent, kAbsent},
        {"foo.c:5", "foo.c", kAbsent, "5", kAbsent, kAbsent},
        {"//server/x", kAbsent, "server", "/x", kAbsent, kAbsent},
    };
    for (const auto& c : cases) {
        const std::string input = c.input;
        // Both character types must give the same ranges, so one set of expectations serves for
        // both passes, and the wide result is read back through the narrow input.
        for (bool wide : {false, true}) {
            Parsed parsed;
            if (wide) {
                const std::wstring w = WidenFileUrl(input);
                ParseFileURL(w.data(), static_cast<int>(w.size()), &parsed);
            } else {
                ParseFileURL(input.data(), static_cast<int>(input.size()), &parsed);
            }
            EXPECT_EQ(c.scheme, Text(input, parsed.scheme)) << input;
            EXPECT_EQ(c.host, Text(input, parsed.host)) << input;
            EXPECT_EQ(c.path, Text(input, parsed.path)) << input;
            EXPECT_EQ(c.query, Text(input, parsed.query)) << input;
            EXPECT_EQ(c.ref, Text(input, parsed.ref)) << input;
            // A file: URL has none of these three; the parser resets them and does not fill them
            // in again.
            EXPECT_FALSE(parsed.username.is_valid() || parsed.password.is_valid() || parsed.port.is_valid());
        }
    }
}

TEST(FileUrlCanonTest, CanonicalizeFileURL)
{
    // A refused URL still yields text, so spec is checked for the invalid rows too: a bad host is
    // left out and the path is kept. In "0x7F.1" the first part is 127 and the last part fills the
    // remaining three bytes, which gives 127.0.0.1. A drive letter without a leading slash gains
    // one, and its backslash is turned.
    const struct {
        const char* input;
        const char* spec;
        bool valid;
    } cases[] = {
        {"file:", "file:///", true},
        {"file://", "file:///", true},
        {"FILE://Host", "file://host/", true},
        {"file://host/a/./b/../c?q r#s t", "file://host/a/c?q%20r#s%20t", true},
        {"file:///a b", "file:///a%20b", true},
        {"file:c:\\x", "file:///c:/x", true},
        {"file://0x7F.1/a", "file://127.0.0.1/a", true},
        {"file://[0::1]/a", "file://[::1]/a", true},
        // Hosts with '%' or non-ASCII letters are refused.
        {"file://a%41/a", "file:///a", false},
        {"file://\xC3\xA9/a", "file:///a", false},
        {"file:///%00", "file:///%00", false},
        // Without a host a path never starts with "//".
        {"file:.//a", "file:///a", true},
        {"file://h/.//a", "file://h//a", true},
    };
    for (const auto& c : cases) {
        // One pass for narrow and one for wide input, both held to the same text and validity.
        for (const FileResult& r : {File(std::string(c.input)), File(WidenFileUrl(c.input))}) {
            EXPECT_EQ(c.spec, r.spec) << c.input;
            EXPECT_EQ(c.valid, r.valid) << c.input;
            // The length of "file", which holds for the refused rows as well.
            EXPECT_EQ(4, r.parsed.scheme.len);
            EXPECT_FALSE(r.parsed.port.is_valid());
        }
    }
    // Checks that the returned positions fit the canonical text, by cutting the components out of
    // r.spec.
    const FileResult r = File(std::string("file://h/a?b"));
    EXPECT_EQ("h", Text(r.spec, r.parsed.host));
    EXPECT_EQ("/a", Text(r.spec, r.parsed.path));
    EXPECT_EQ("b", Text(r.spec, r.parsed.query));
}

// Clears one component, sets another and leaves the query alone, so "?q" must come through from
// the base. With the host gone, the new path "//x/y" has to lose a slash, or its "x" would read as
// a host in the result.
TEST(FileUrlCanonTest, ReplaceComponentsOfAFileURL)
{
    const FileResult base = File(std::string("file://h/a/b?q#r"));
    Replacements<char> replacements;
    replacements.ClearHost();
    // The range covers the five characters of "//x/y".
    replacements.SetPath("//x/y", Component(0, 5));
    replacements.ClearRef();
    FileResult r;
    StdStringCanonOutput output(&r.spec);
    r.valid = ReplaceFileURL(base.spec.data(), base.parsed, replacements, nullptr, &output, &r.parsed);
    output.Complete();
    EXPECT_EQ("file:///x/y?q", r.spec);
    EXPECT_TRUE(r.valid);
}

TEST(FileUrlCanonTest, ParseFileSystemURL)
{
    // The inner URL ends after the storage type "/temporary"; the rest of the path, the query and
    // the ref belong to the outer URL.
    const std::string input = "filesystem:http://u@h:81/temporary/dir/f?q#r";
    Parsed parsed;
    ParseFileSystemURL(input.data(), static_cast<int>(input.size()), &parsed);
    EXPECT_EQ("filesystem", Text(input, parsed.scheme));
    EXPECT_EQ("/dir/f", Text(input, parsed.path));
    EXPECT_EQ("q", Text(input, parsed.query));
    EXPECT_EQ("r", Text(input, parsed.ref));
    EXPECT_FALSE(parsed.host.is_valid());
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, parsed.inner_parsed());
    const Parsed& inner = *parsed.inner_parsed();
    // Inner ranges count from the start of the whole input, not from "http", so Text() gets the
    // full string here.
    EXPECT_EQ("http", Text(input, inner.scheme));
    EXPECT_EQ("u", Text(input, inner.username));
    EXPECT_EQ("h", Text(input, inner.host));
    EXPECT_EQ("81", Text(input, inner.port));
    EXPECT_EQ("/temporary", Text(input, inner.path));
    EXPECT_FALSE(inner.query.is_valid() || inner.ref.is_valid());

    // Only a storage type: the outer path is present and empty.
    const std::string type_only = "filesystem:http://h/type?q";
    // Reuses parsed from the call above, so the parser must overwrite or reset what that call left
    // behind.
    ParseFileSystemURL(type_only.data(), static_cast<int>(type_only.size()), &parsed);
    ASSERT_NE(nullptr, parsed.inner_parsed());
    EXPECT_EQ("/type", Text(type_only, parsed.inner_parsed()->path));
    EXPECT_EQ("", Text(type_only, parsed.path));
    EXPECT_EQ("q", Text(type_only, parsed.query));

    // In order: no text, no inner text, an inner scheme with nothing after it, an inner scheme
    // that is not standard, and a nested filesystem: URL. Since parsed still holds an inner URL
    // from type_only, the first row also proves that it is cleared before the early return.
    for (const char* without_inner :
        {"", "filesystem:", "filesystem:http:", "filesystem:mailto:a", "filesystem:filesystem:http://h/t/"}) {
        const std::string text = without_inner;
        ParseFileSystemURL(text.data(), static_cast<int>(text.size()), &parsed);
        EXPECT_EQ(nullptr, parsed.inner_parsed()) << text;
    }
}

TEST(FileUrlCanonTest, CanonicalizeFileSystemURL)
{
    // The valid rows show the inner URL being canonicalised by its own rules: user name and
    // password go, the host is lower-cased, "a/.." cancels out, and port 443 is dropped as the
    // default of https. A URL with just a storage type gains the outer path "/". An inner file:
    // URL loses its host.
    const struct {
        const char* input;
        const char* spec;
        bool valid;
    } cases[] = {
        {"filesystem:http://u:p@H:81/temporary/a/../b?q#r", "filesystem:http://h:81/temporary/b?q#r", true},
        {"filesystem:https://h:443/persistent/", "filesystem:https://h/persistent/", true},
        {"filesystem:http://h/type?q", "filesystem:http://h/type/?q", true},
        {"filesystem:file://host/temporary/x", "filesystem:file:///temporary/x", true},
        {"FileSystem:FILE:///t/x", "filesystem:file:///t/x", true},
        {"filesystem:", "filesystem:", false},
        {"filesystem:mailto:a@b", "filesystem:", false},
        {"filesystem:filesystem:http://h/t/", "filesystem:", false},
        {"filesystem:foo://h/t/", "filesystem:", false},
        // The storage type must be more than "/".
        {"filesystem:http://h/", "filesystem:http://h//", false},
        {"filesystem:http://h", "filesystem:http://h//", false},
        // An inner file: path without a leading slash has no storage type.
        {"filesystem:file:t/x", "filesystem:file:///t/x/", false},
    };
    for (const auto& c : cases) {
        for (const FileResult& r : {FileSystem(std::string(c.input)), FileSystem(WidenFileUrl(c.input))}) {
            EXPECT_EQ(c.spec, r.spec) << c.input;
            EXPECT_EQ(c.valid, r.valid) << c.input;
            // Inner components are handed out exactly when the URL is valid, so callers can test
            // the pointer.
            EXPECT_EQ(c.valid, r.parsed.inner_parsed() != nullptr) << c.input;
        }
    }

    // Reads inner and outer components from the same canonical text: "/temporary" is the inner
    // path and "/b" the outer one.
    const FileResult r = FileSystem(std::string("filesystem:http://h:81/temporary/b?q#r"));
    ASSERT_NE(nullptr, r.parsed.inner_parsed());
    EXPECT_EQ("h", Text(r.spec, r.parsed.inner_parsed()->host));
    EXPECT_EQ("/temporary", Text(r.spec, r.parsed.inner_parsed()->path));
    EXPECT_EQ("/b", Text(r.spec, r.parsed.path));
}

// Applies wide replacements to a narrow base. The new path takes the place of the outer path "/a";
// the storage type "/temporary" is part of the inner URL and stays.
TEST(FileUrlCanonTest, ReplaceComponentsOfAFileSystemURL)
{
    const FileResult base = FileSystem(std::string("filesystem:http://h/temporary/a?q"));
    // The base must have inner components for the replacement below to mean anything.
    ASSERT_TRUE(base.valid);
    Replacements<wchar_t> replacements;
    const std::wstring path = L"/b c";
    // Four characters, "/b c"; the space comes out as "%20", so the component in the result is
    // longer than the one given.
    replacements.SetPath(path.data(), Component(0, 4));
    replacements.ClearQuery();
    FileResult r;
    StdStringCanonOutput output(&r.spec);
    r.valid = ReplaceFileSystemURL(base.spec.data(), base.parsed, replacements, nullptr, &output, &r.parsed);
    output.Complete();
    EXPECT_EQ("filesystem:http://h/temporary/b%20c", r.spec);
    EXPECT_TRUE(r.valid);
    EXPECT_NE(nullptr, r.parsed.inner_parsed());
}

}  // namespace
}  // namespace url
