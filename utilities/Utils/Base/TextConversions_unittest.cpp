/*
 * Pins the text conversions to exact bytes and code points: the strict global UTF8ToWide and
 * WideToUTF8, the replacing base::UTF8ToWide, and the Base64 pair. Strict calls are checked for
 * their result on valid text and for the exact message of the std::range_error on the rest. The
 * tests share no state, so they can run in any order.
 */
#include "Utils/Base/TextConversions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(TextConversionsTest, UTF8ToWideDecodesEveryLengthAndKeepsTheByteOrderMark)
{
    EXPECT_EQ(UTF8ToWide(""), L"");
    // The literal is split because a hex escape takes in as many hex digits as follow it, and A is
    // one.
    EXPECT_EQ(UTF8ToWide("\xEF\xBB\xBF"
                         "A"),
        std::wstring(L"\uFEFFA"));
    EXPECT_EQ(UTF8ToWide("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::wstring(L"a\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(UTF8ToWide("\xF4\x8F\xBF\xBF"), std::wstring(1, static_cast<wchar_t>(0x10FFFF)));
}

// Long texts are decoded in blocks: characters of every length, and
// undecodable pieces, fall on every position around the blocks' ends.
TEST(TextConversionsTest, UTF8ToWideDecodesLongTextsWholeAcrossBlocks)
{
    struct Piece {
        const char* utf8;
        wchar_t wide;
    };
    const Piece valid[] = {{"a", L'a'}, {"\xC3\xA9", L'\u00E9'}, {"\xE2\x82\xAC", L'\u20AC'},
        {"\xF0\x9F\x98\x80", static_cast<wchar_t>(0x1F600)}};
    std::string text;
    std::wstring expected;
    std::string withErrors;
    std::wstring replaced;
    for (int i = 0; i < 5000; ++i) {
        // For i = 0 to 5 this picks pieces 0, 3, 2, 2, 1, 0 and then repeats, 14 bytes a round.
        const Piece& piece = valid[(i * 7 + i / 3) % 4];
        text += piece.utf8;
        expected += piece.wide;
        withErrors += piece.utf8;
        replaced += piece.wide;
        // Hits i = 0, 997, 1994, 2991, 3988 and 4985. The two bytes begin a three-byte character
        // that the next piece cuts short, so together they become one U+FFFD, not two.
        if (i % 997 == 0) {
            withErrors += "\xE2\x82";
            replaced += L'\uFFFD';
        }
    }
    EXPECT_TRUE(UTF8ToWide(text) == expected);
    std::wstring lenient;
    EXPECT_TRUE(base::UTF8ToWide(text.data(), text.size(), &lenient));
    EXPECT_TRUE(lenient == expected);
    // lenient still holds the previous result, so the comparison below also shows that output is
    // replaced, not appended to.
    EXPECT_FALSE(base::UTF8ToWide(withErrors.data(), withErrors.size(), &lenient));
    EXPECT_TRUE(lenient == replaced);
}

TEST(TextConversionsTest, UTF8ToWideRejectsIllFormedText)
{
    const char* const cases[] = {
        "\xC3",  // cut off at the end
        "\xE2\x82",  // cut off at the end
        "\xED\xA0\x80",  // encoded surrogate
        "\xC0\xAF",  // overlong
        "\xE0\x80\xAF",  // overlong
        "\xF0\x80\x80\xAF",  // overlong
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\x80",  // lone continuation byte
        ("\xC3"
         "A"),  // lead byte followed by a non-continuation
        "\xFF",
    };
    for (const char* text : cases) {
        try {
            (void)UTF8ToWide(text);
            ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(text));
        } catch (const std::range_error& error) {
            EXPECT_STREQ(error.what(), "wstring_convert: from_bytes error");
        }
    }
}

TEST(TextConversionsTest, WideToUTF8EncodesAndRejectsNonScalarValues)
{
    EXPECT_EQ(WideToUTF8(L"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(WideToUTF8(L""), "");
    // The first and last surrogate and the first value above U+10FFFF, each after a valid x, so
    // that a good start must not yield partial text.
    for (wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0x110000)}) {
        try {
            (void)WideToUTF8(std::wstring(L"x") + bad);
            ADD_FAILURE() << "accepted " << static_cast<unsigned>(bad);
        } catch (const std::range_error& error) {
            EXPECT_STREQ(error.what(), "wstring_convert: to_bytes error");
        }
    }
}

TEST(TextConversionsTest, Base64EncodeWritesOnePaddedLine)
{
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    // FB FF is 111110 111111 1111 in groups of six bits; padded with two zero bits these are 62,
    // 63 and 60, hence + / 8 and one '='.
    EXPECT_EQ(Base64Encode(std::string("\xFB\xFF", 2)), "+/8=");

    const std::string encoded = Base64Encode(std::string(100, '\x01'));
    // 100 bytes make 33 full groups and one single byte: 34 * 4 = 136 characters, the last two of
    // them padding.
    EXPECT_EQ(encoded.size(), 136u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.substr(134), "==");
}

TEST(TextConversionsTest, Base64DecodeSkipsForeignCharactersAndDropsIncompleteBits)
{
    EXPECT_EQ(Base64Decode("Zm9v\nYm Fy"), "foobar");
    EXPECT_EQ(Base64Decode("Zm9vYg=="), "foob");
    // Three characters carry 18 bits: two whole bytes, and two bits that are dropped.
    EXPECT_EQ(Base64Decode("Zm9"), "fo");
    EXPECT_EQ(Base64Decode("-_= \n"), "");
    EXPECT_EQ(Base64Decode("+/8="), std::string("\xFB\xFF", 2));

    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
}

}  // namespace
