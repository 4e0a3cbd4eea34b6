// Whether a reference is relative to a base, and what resolving it writes.

#include "Utils/MatchPattern/url/RelativeUrl.h"

#include "Utils/MatchPattern/url/UrlUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// Canonicalises a text once and keeps the result with its components. parsed holds offsets into
// spec, so the two must be used together. The tests check valid before relying on either.
struct Base {
    explicit Base(const std::string& text)
    {
        StdStringCanonOutput output(&spec);
        valid = Canonicalize(text.data(), static_cast<int>(text.size()), true, nullptr, &output, &parsed);
        output.Complete();
    }
    std::string spec;
    Parsed parsed;
    bool valid = false;
};

TEST(RelativeUrlTest, IsRelativeURL)
{
    const Base http("http://h/a/b");
    const Base about("about:blank");
    ASSERT_TRUE(http.valid && about.valid);

    // usable is the expected return value, relative the expected *is_relative, and relative_part
    // the text the component must select; the last counts only when both flags are true. Among the
    // rows for "about:blank", "#f" is usable because it has no colon, but in "#a:b" the text
    // before the colon is taken for a scheme and is not a valid one.
    const struct {
        const Base* base;
        bool hierarchical;
        const char* reference;
        bool usable;
        bool relative;
        const char* relative_part;
    } cases[] = {
        {&http, true, "c", true, true, "c"},
        {&http, true, "  c  ", true, true, "c"},
        {&http, true, "", true, true, ""},
        {&http, true, ":c", true, true, ":c"},
        {&http, true, "http:c", true, true, "c"},
        {&http, true, "HTTP:/c", true, true, "/c"},
        {&http, true, "http:\\\\h2/c", true, false, ""},
        {&http, true, "https:c", true, false, ""},
        {&http, true, "1x:c", true, true, "1x:c"},
        {&http, true, "a b:c", true, true, "a b:c"},
        {&about, false, "#f", true, true, "#f"},
        {&about, false, "c", false, false, ""},
        {&about, false, "", false, false, ""},
        {&about, false, "#a:b", false, false, ""},
        {&about, false, "about:x", true, false, ""},
        {&about, false, "http:x", true, false, ""},
    };
    for (const auto& c : cases) {
        const std::string reference = c.reference;
        // Starts as true, so rows for absolute references pass only if the function clears it.
        bool is_relative = true;
        Component part;
        const bool usable = IsRelativeURL(c.base->spec.data(), c.base->parsed, reference.data(),
            static_cast<int>(reference.size()), c.hierarchical, &is_relative, &part);
        EXPECT_EQ(c.usable, usable) << reference;
        EXPECT_EQ(c.relative, usable && is_relative) << reference;
        if (usable && is_relative) {
            // The component is an offset into the untrimmed reference: for "  c  " it is (2, 1).
            EXPECT_EQ(c.relative_part, reference.substr(static_cast<size_t>(part.begin), static_cast<size_t>(part.len)))
                << reference;
        }
    }
}

TEST(RelativeUrlTest, BaseWithoutPathWritesItselfAndFails)
{
    const Base base("foo:");
    ASSERT_TRUE(base.valid);
    // The case depends on "foo:" having an absent path, so this is asserted first.
    ASSERT_FALSE(base.parsed.path.is_valid());
    const std::string reference = "#f";
    std::string out;
    StdStringCanonOutput output(&out);
    Parsed out_parsed;
    // Resolution fails, yet the base text must still be written, without the "#f".
    EXPECT_FALSE(ResolveRelativeURL(base.spec.data(), base.parsed, false, reference.data(),
        Component(0, static_cast<int>(reference.size())), nullptr, &output, &out_parsed));
    output.Complete();
    EXPECT_EQ("foo:", out);
}

// Cuts each component out of the written text, so a wrong offset shows up as wrong text even if
// the URL itself is right.
TEST(RelativeUrlTest, ResolvedComponentsPointIntoTheResult)
{
    const Base base("http://u@h:81/a/b?x#y");
    // The base has both a query and a ref. A new path drops both, a new query keeps the path, a
    // new ref keeps path and query, and the empty reference loses only the ref.
    const struct {
        const char* reference;
        const char* path;
        const char* query;
        const char* ref;
    } cases[] = {
        {"c?q#r", "/a/c", "q", "r"},
        {"?q", "/a/b", "q", "<absent>"},
        {"#r", "/a/b", "x", "r"},
        {"", "/a/b", "x", "<absent>"},
        {"/c", "/c", "<absent>", "<absent>"},
    };
    for (const auto& c : cases) {
        const std::string reference = c.reference;
        std::string out;
        StdStringCanonOutput output(&out);
        Parsed out_parsed;
        // Set before the call to show that the flag survives when the base's components are copied
        // over out_parsed.
        out_parsed.markup_after_whitespace_removal = true;
        EXPECT_TRUE(ResolveRelative(base.spec.data(), static_cast<int>(base.spec.size()), base.parsed, reference.data(),
            static_cast<int>(reference.size()), nullptr, &output, &out_parsed));
        output.Complete();
        auto text = [&out](const Component& comp) {
            // The marker keeps an absent component apart from an empty one, which would give an
            // empty string.
            return comp.is_valid() ? out.substr(static_cast<size_t>(comp.begin), static_cast<size_t>(comp.len))
                                   : std::string("<absent>");
        };
        // The user name, host and port come before the path and must be the base's in every row.
        EXPECT_EQ("u", text(out_parsed.username)) << reference;
        EXPECT_EQ("h", text(out_parsed.host)) << reference;
        EXPECT_EQ("81", text(out_parsed.port)) << reference;
        EXPECT_EQ(c.path, text(out_parsed.path)) << reference;
        EXPECT_EQ(c.query, text(out_parsed.query)) << reference;
        EXPECT_EQ(c.ref, text(out_parsed.ref)) << reference;
        EXPECT_TRUE(out_parsed.markup_after_whitespace_removal) << reference;
    }
}

}  // namespace
}  // namespace url
