/*
 * Checks replacement, character removal, joining and the buffer helpers against literal results.
 * Growing replacements take different paths depending on the string's spare capacity, so the table
 * runs each row with little and with ample capacity, and a separate test makes sure both paths are
 * reached. Further rows fix the behaviour at the end of the string, for empty search text and for
 * matches that could overlap.
 */
#include "Utils/MatchPattern/base/strings/StringReplace.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringReplaceTest, ReplaceSubstringsAfterOffset)
{
    // "aaa" with "aa" to "b" gives "ba", since matches are taken from the left and do not overlap.
    // Offsets 6 and 7 are at and past the end of "banana", and both leave it unchanged.
    struct Case {
        const char* input;
        size_t offset;
        const char* find_this;
        const char* replace_with;
        const char* expected;
    } cases[] = {
        {"aaa", 0, "aa", "b", "ba"},
        {"banana", 0, "a", "xyz", "bxyznxyznxyz"},
        {"banana", 0, "", "x", "banana"},
        {"banana", 6, "a", "x", "banana"},
        {"banana", 7, "a", "x", "banana"},
        {"banana", 2, "a", "o", "banono"},
        {"banana", 0, "an", "", "ba"},
        {"banana", 0, "ana", "A", "bAna"},
        {"abab", 0, "ab", "ba", "baba"},
        {"xx", 0, "x", "xx", "xxxx"},
        {"aXbXc", 0, "X", "", "abc"},
        {"abc", 0, "abc", "", ""},
        {"abc", 0, "d", "e", "abc"},
    };
    for (const Case& c : cases) {
        // Once with the capacity the string happens to have, once with room to grow in place.
        for (bool roomy : {false, true}) {
            std::string str = c.input;
            // This is only a request, and short strings may keep inline space, so the tight run
            // does not guarantee a reallocation.
            str.shrink_to_fit();
            if (roomy) {
                str.reserve(100);
            }
            ReplaceSubstringsAfterOffset(&str, c.offset, c.find_this, c.replace_with);
            EXPECT_EQ(str, c.expected) << c.input << " " << c.find_this << "->" << c.replace_with
                                       << (roomy ? " roomy" : " tight");
        }
    }
    std::wstring wide = L"a\u00e9a";
    ReplaceSubstringsAfterOffset(&wide, 0, L"a", L"\u20ac\u20ac");
    EXPECT_EQ(wide, L"\u20ac\u20ac\u00e9\u20ac\u20ac");
}

TEST(StringReplaceTest, GrowingPathsAgree)
{
    const std::string input = "banana banana banana banana banana";
    // Each of the 5 words has 3 matches, so 15 replacements add 30 characters to the original 34,
    // giving 64.
    const std::string expected = "bxyznxyznxyz bxyznxyznxyz bxyznxyznxyz bxyznxyznxyz bxyznxyznxyz";

    std::string roomy = input;
    roomy.reserve(200);
    // With 200 characters reserved and 64 needed, the text must stay in this same buffer.
    const char* buffer = roomy.data();
    ReplaceSubstringsAfterOffset(&roomy, 0, "a", "xyz");
    EXPECT_EQ(roomy, expected);
    EXPECT_EQ(roomy.data(), buffer);

    std::string tight = input;
    tight.shrink_to_fit();
    // Guards the test itself: if the capacity already sufficed, the rebuilding path would not be
    // exercised.
    ASSERT_LT(tight.capacity(), expected.size());
    ReplaceSubstringsAfterOffset(&tight, 0, "a", "xyz");
    EXPECT_EQ(tight, expected);

    std::string from_offset = input;
    from_offset.shrink_to_fit();
    // Offset 28 is the start of the fifth word, 4 times 7 characters in, so the first four must
    // come through unchanged.
    ReplaceSubstringsAfterOffset(&from_offset, 28, "a", "xyz");
    EXPECT_EQ(from_offset, "banana banana banana banana bxyznxyznxyz");
}

TEST(StringReplaceTest, ReplaceFirst)
{
    std::string str = "banana";
    ReplaceFirstSubstringAfterOffset(&str, 2, "a", "o");
    EXPECT_EQ(str, "banona");
    std::wstring wide = L"banana";
    ReplaceFirstSubstringAfterOffset(&wide, 0, L"na", L"NNN");
    EXPECT_EQ(wide, L"baNNNna");
}

TEST(StringReplaceTest, ReplaceAndRemoveChars)
{
    // The old content checks that output is overwritten, not appended to.
    std::string output = "stale";
    EXPECT_TRUE(RemoveChars("1-2 3", "- ", &output));
    EXPECT_EQ(output, "123");
    EXPECT_FALSE(RemoveChars("123", "- ", &output));
    EXPECT_EQ(output, "123");
    EXPECT_FALSE(ReplaceChars("abc", "", "x", &output));
    EXPECT_EQ(output, "abc");

    std::string in_place = "a/b\\c";
    // Input and output are the same string here, and it grows from 5 to 9 characters while being
    // edited.
    EXPECT_TRUE(ReplaceChars(in_place, "/\\", "%2F", &in_place));
    EXPECT_EQ(in_place, "a%2Fb%2Fc");

    std::wstring wide;
    EXPECT_TRUE(ReplaceChars(L"a b", L" ", L"_", &wide));
    EXPECT_EQ(wide, L"a_b");
}

TEST(StringReplaceTest, JoinString)
{
    EXPECT_EQ(JoinString({}, ", "), "");
    EXPECT_EQ(JoinString({"a"}, ", "), "a");
    EXPECT_EQ(JoinString({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(JoinString({L"x", L"y"}, L"\u00b7"), L"x\u00b7y");
}

TEST(StringReplaceTest, BufferRoutines)
{
    char dst[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(strlcpy(dst, "abcdef", 4), 6u);
    EXPECT_STREQ(dst, "abc");
    // With size 0 not even a terminator may be written, yet the source length is still returned.
    char untouched = 'x';
    EXPECT_EQ(strlcpy(&untouched, "abcdef", 0), 6u);
    EXPECT_EQ(untouched, 'x');
    char fits[8];
    EXPECT_EQ(strlcpy(fits, "ab", sizeof(fits)), 2u);
    EXPECT_STREQ(fits, "ab");
    wchar_t wide[3];
    EXPECT_EQ(wcslcpy(wide, L"abc", 3), 3u);
    EXPECT_STREQ(wide, L"ab");

    std::string str;
    // Six counts the terminator, so the string gets five characters, and strlcpy puts its null
    // where the string keeps its own.
    char* buffer = WriteInto(&str, 6);
    EXPECT_EQ(str.size(), 5u);
    EXPECT_EQ(strlcpy(buffer, "hello", 6), 5u);
    EXPECT_EQ(str, "hello");
}

}  // namespace
}  // namespace base
