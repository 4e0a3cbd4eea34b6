/*
 * Checks path canonicalization on narrow and wide input, both as whole paths and as text appended
 * to a path already written. The CanonPath() helpers put a fixed prefix in front, check the
 * reported component and return the path text with its validity. Most behaviour is covered by one
 * table that runs through both character widths. The other tests take on input that the table
 * cannot carry, the limit for "..", and the rule that a canonical path stays the same when
 * canonicalized again.
 */
#include "Utils/MatchPattern/url/PathCanon.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

struct PathResult {
    std::string text;
    bool valid;
};

template <typename CHAR>
PathResult CanonPath(const std::basic_string<CHAR>& path, Component component)
{
    // The prefix is 8 characters long, so an offset counted from the path instead of from the
    // whole output would fail the comparison below.
    std::string out = "http://h";
    StdStringCanonOutput output(&out);
    Component out_path;
    const bool valid = CanonicalizePath(path.data(), component, &output, &out_path);
    // The output writes into out, so it is completed before out is measured and read.
    output.Complete();
    EXPECT_EQ(out_path, Component(8, static_cast<int>(out.size()) - 8));
    return {out.substr(8), valid};
}

template <typename CHAR>
PathResult CanonPath(const std::basic_string<CHAR>& path)
{
    return CanonPath(path, Component(0, static_cast<int>(path.size())));
}

TEST(PathCanonTest, Paths)
{
    struct Case {
        const char* path;
        const char* expected;
        bool valid;
    } const cases[] = {
        {"", "/", true},
        {"a/b", "/a/b", true},
        {"\\a\\b", "/a/b", true},
        {"/a/b/../c", "/a/c", true},
        {"/a/./b", "/a/b", true},
        {"/a/.", "/a/", true},
        {"/a/..", "/", true},
        {"/../a", "/a", true},
        {"/../../..", "/", true},
        {"/a/b/c/../../d", "/a/d", true},
        {"/a/.b", "/a/.b", true},
        {"/a/..b", "/a/..b", true},
        {"/a/b.", "/a/b.", true},
        {"/a/%2E%2e/b", "/b", true},
        {"/a/.%2E/b", "/b", true},
        {"/a/%2e", "/a/", true},
        {"/a\\.\\b", "/a/b", true},
        {"/a%2eb", "/a.b", true},
        {"/%2", "/%2", true},
        {"/%41%7e%2D", "/A~-", true},
        {"/%2F%20%3f", "/%2F%20%3f", true},
        {"/%zz", "/%zz", true},
        {"/%", "/%", true},
        {"/a%00b", "/a%00b", false},
        {"/a b", "/a%20b", true},
        {"/a|b", "/a%7Cb", true},
        {"/[x]", "/[x]", true},
        {"/!$&'()*+,:;=@", "/!$&'()*+,:;=@", true},
        {"/\"#<>?^`{}\x7F", "/%22%23%3C%3E%3F%5E%60%7B%7D%7F", true},
        {"/\xC3\xA9", "/%C3%A9", true},
        {"/%%30%30", "/%2500", true},
        {"/%%411", "/%25A1", true},
        {"/%%41", "/%A", true},
        {"/%%41g", "/%Ag", true},
        {"/%2%30", "/%2520", true},
        {"/%%2541", "/%%2541", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = c.path;
        const PathResult narrow = CanonPath(path);
        EXPECT_EQ(narrow.text, c.expected);
        EXPECT_EQ(narrow.valid, c.valid);
        const PathResult wide = CanonPath(std::wstring(path.begin(), path.end()));
        // Widening copies one byte into one wide character and does not decode UTF-8, so the two
        // bytes of this case would not form U+00E9.
        if (path.find('\xC3') == std::string::npos) {
            EXPECT_EQ(wide.text, narrow.text);
            EXPECT_EQ(wide.valid, narrow.valid);
        }
    }
}

TEST(PathCanonTest, NulIsEscapedAndInvalid)
{
    // The explicit length 4 keeps the text after the NUL; without it the string would end at "/a".
    const std::string path("/a\0b", 4);
    const PathResult result = CanonPath(path);
    EXPECT_EQ(result.text, "/a%00b");
    EXPECT_FALSE(result.valid);
}

TEST(PathCanonTest, WideNonASCIIIsWrittenAsEscapedUTF8)
{
    const PathResult letter = CanonPath(std::wstring(L"/\u00E9\U0001F600"));
    EXPECT_EQ(letter.text, "/%C3%A9%F0%9F%98%80");
    EXPECT_TRUE(letter.valid);

    // The surrogates are spelled out as two units because, where wchar_t has 32 bits, the literal
    // above holds this character as a single unit.
    const std::wstring pair = {L'/', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(CanonPath(pair).text, "/%F0%9F%98%80");

    // The unpaired surrogate becomes U+FFFD, and the 'a' behind it must not be swallowed.
    const std::wstring lone = {L'/', static_cast<wchar_t>(0xD83D), L'a'};
    const PathResult replaced = CanonPath(lone);
    EXPECT_EQ(replaced.text, "/%EF%BF%BDa");
    EXPECT_FALSE(replaced.valid);

    // The low byte of 0x12E is 0x2E, a dot; truncating before classifying would turn this segment
    // into "..".
    const std::wstring low_byte_dot = {L'/', L'a', L'/', static_cast<wchar_t>(0x12E), static_cast<wchar_t>(0x12E)};
    EXPECT_EQ(CanonPath(low_byte_dot).text, "/a/%C4%AE%C4%AE");
}

TEST(PathCanonTest, PartialPathNeverClimbsAboveItsBegin)
{
    // A base path "/x/y/" already in the output; "../../../z" is appended.
    std::string out = "http://h/x/y/";
    StdStringCanonOutput output(&out);
    const std::string relative = "../../../z";
    // 8 is the index of the "/" after the host. The output path goes from "/x/y/" to "/x/" to "/",
    // stays there for the third "..", and then gets the "z".
    EXPECT_TRUE(CanonicalizePartialPath(relative.data(), Component(0, static_cast<int>(relative.size())), 8, &output));
    output.Complete();
    EXPECT_EQ(out, "http://h/z");
}

TEST(PathCanonTest, CanonicalPathsAreStable)
{
    // Several inputs put a stray "%" before escapes. If "/%%411" came out as "/%A1", a second pass
    // would see an escape that the first input did not contain.
    for (const char* path : {"/a/%2E%2e/b", "/%%30%30", "/%%411", "/a b/\xC3\xA9/%zz", "/%2%30", "/x/..%2e/y"}) {
        SCOPED_TRACE(path);
        const std::string once = CanonPath(std::string(path)).text;
        EXPECT_EQ(CanonPath(once).text, once);
    }
}

}  // namespace
}  // namespace url
