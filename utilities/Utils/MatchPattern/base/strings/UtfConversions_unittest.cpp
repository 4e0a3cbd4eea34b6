/*
 * Checks the conversions between UTF-8 and wide text in both directions. Tables fix the results
 * for malformed input, direct calls pin down how the character routines move their index, and
 * further tests follow adjustments and offsets through a conversion. A closing random test
 * compares the converters with the UTF-8 validity check and with each other. Elements such as
 * 0x1F600 and 0x110000 need a wchar_t wider than 16 bits.
 */
#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include "Utils/MatchPattern/base/strings/StringUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace base {
namespace {

using Adjustment = OffsetAdjuster::Adjustment;
using Adjustments = OffsetAdjuster::Adjustments;
constexpr size_t kNpos = std::string::npos;

// The number of U+FFFD depends on how many bytes still fitted. F1 80 80 is a good beginning cut
// short, so it yields one. In F0 80 80 80 the second byte is below the 90 that F0 requires, so the
// lead fails alone and each 80 fails after it, four in total. U+FFFE is a noncharacter but still
// converts successfully.
TEST(UtfConversionsTest, UTF8ToWideReplacesEachMaximalSubpart)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
        bool ok;
    } cases[] = {
        {"", L"", true},
        {"abc", L"abc", true},
        {"\xC3\x28", L"\uFFFD(", false},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600)), true},
        {"\xE2\x82", L"\uFFFD", false},
        {"\xE2\x82x", L"\uFFFDx", false},
        {"\xF0\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},
        {"\xF4\x90\x80", L"\uFFFD\uFFFD\uFFFD", false},
        {"\xF1\x80\x80", L"\uFFFD", false},
        {"\xC0\xAF", L"\uFFFD\uFFFD", false},
        {"a\xFF"
         "b",
            L"a\uFFFDb", false},
        {"\xEF\xBF\xBE", L"\uFFFE", true},
    };
    for (const Case& c : cases) {
        std::wstring output;
        EXPECT_EQ(UTF8ToWide(c.utf8.data(), c.utf8.size(), &output), c.ok) << testing::PrintToString(c.utf8);
        EXPECT_EQ(output, c.wide) << testing::PrintToString(c.utf8);
        EXPECT_EQ(UTF8ToUTF16(c.utf8), c.wide);
    }
}

// A pair in the right order joins into one code point: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600,
// the same bytes as the single element gives. Swapped halves are two lone surrogates and yield two
// replacements.
TEST(UtfConversionsTest, WideToUTF8)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"abc", "abc"},
        {{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {{wchar_t(0x1F600)}, "\xF0\x9F\x98\x80"},
        {{wchar_t(0xD800)}, "\xEF\xBF\xBD"},
        {{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{wchar_t(0xD83D), L'a'},
            "\xEF\xBF\xBD"
            "a"},
        {{wchar_t(0x110000)}, "\xEF\xBF\xBD"},
        {{wchar_t(-1)}, "\xEF\xBF\xBD"},
        {L"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToUTF8(c.wide), c.utf8);
    }
}

TEST(UtfConversionsTest, AsciiForms)
{
    EXPECT_EQ(ASCIIToUTF16("ab"), L"ab");
    EXPECT_EQ(ASCIIToUTF16("\x80"), std::wstring(1, static_cast<wchar_t>(-128)));
    // U+0142 keeps only its low byte 0x42, which is 'B'.
    EXPECT_EQ(UTF16ToASCII(L"a\u0142"), "aB");
    std::ostringstream out;
    out << StringPiece16(L"\u00e9!");
    EXPECT_EQ(out.str(), "\xC3\xA9!");
}

TEST(UtfConversionsTest, CharacterFunctions)
{
    const char utf8[] = "\xC3\xA9"
                        "\xE2\x82";
    int32_t index = 0;
    uint32_t code_point = 0;
    // The length of 4 leaves out the literal's terminating zero, so the second sequence really is
    // cut short at the end of the input.
    EXPECT_TRUE(ReadUnicodeCharacter(utf8, 4, &index, &code_point));
    EXPECT_EQ(code_point, 0xE9u);
    // The index rests on the last byte read, not after it; a caller must step on by one, as the
    // assignment of 2 does here.
    EXPECT_EQ(index, 1);
    index = 2;
    EXPECT_FALSE(ReadUnicodeCharacter(utf8, 4, &index, &code_point));
    EXPECT_EQ(code_point, 0xFFFFFFFFu);
    EXPECT_EQ(index, 3);

    const wchar_t wide[] = {wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xD83D)};
    index = 0;
    EXPECT_TRUE(ReadUnicodeCharacter(wide, 3, &index, &code_point));
    EXPECT_EQ(code_point, 0x1F600u);
    EXPECT_EQ(index, 1);
    index = 2;
    // A marker value shows that a failed wide read leaves code_point alone, whereas the failed
    // UTF-8 read above stored 0xFFFFFFFF. After a failure only the return value can be relied on
    // for both.
    code_point = 7;
    EXPECT_FALSE(ReadUnicodeCharacter(wide, 3, &index, &code_point));
    EXPECT_EQ(code_point, 7u);
    EXPECT_EQ(index, 2);

    // The values sit at the limits of the one, two, three and four byte forms. Writes append, so
    // the string collects all ten bytes.
    std::string narrow;
    EXPECT_EQ(WriteUnicodeCharacter(0x7F, &narrow), 1u);
    EXPECT_EQ(WriteUnicodeCharacter(0x7FF, &narrow), 2u);
    EXPECT_EQ(WriteUnicodeCharacter(0xFFFF, &narrow), 3u);
    EXPECT_EQ(WriteUnicodeCharacter(0x10000, &narrow), 4u);
    EXPECT_EQ(narrow, "\x7F\xDF\xBF\xEF\xBF\xBF\xF0\x90\x80\x80");
    std::wstring pair;
    // 0x10FFFF - 0x10000 = 0xFFFFF, which splits into two halves of 0x3FF and gives DBFF and DFFF.
    EXPECT_EQ(WriteUnicodeCharacter(0x10FFFF, &pair), 2u);
    EXPECT_EQ(pair, (std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}));
}

TEST(UtfConversionsTest, ConversionWithAdjustments)
{
    Adjustments adjustments{Adjustment(9, 9, 9)};
    const std::wstring wide = UTF8ToWideWithAdjustments("a\xF0\x9F\x98\x80"
                                                        "b",
        &adjustments);
    // This form writes a surrogate pair even where plain UTF8ToWide stores U+1F600 in one element,
    // so the four bytes at offset 1 become two units.
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}));
    EXPECT_EQ(adjustments, (Adjustments{Adjustment(1, 4, 2)}));

    std::wstring output;
    EXPECT_FALSE(UTF8ToWideWithAdjustments("\xC3\xA9\xE2\x82"
                                           "\xFF",
        5, &output, &adjustments));
    EXPECT_EQ(output, L"\u00e9\uFFFD\uFFFD");
    // FF also fails, but one byte became one unit, so no adjustment is recorded for it.
    EXPECT_EQ(adjustments, (Adjustments{Adjustment(0, 2, 1), Adjustment(2, 2, 1)}));
}

TEST(UtfConversionsTest, OffsetsFollowMultiByteCharacters)
{
    std::vector<size_t> offsets{0, 1, 2, 3, 9};
    EXPECT_EQ(UTF8ToWideAndAdjustOffsets("a\xC3\xA9", &offsets), L"a\u00e9");
    // Offset 2 falls inside the two-byte character and 9 lies beyond the input, so both become
    // npos; 3 is the end and maps to 2.
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, kNpos, 2, kNpos}));

    // a, U+00E9 (2 bytes), U+20AC (3 bytes), U+1F600 (pair -> 4 bytes), lone surrogate (3 bytes), z
    const std::wstring wide{L'a', L'\u00e9', L'\u20ac', wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xDC00), L'z'};
    offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(WideToUTF8AndAdjustOffsets(wide, &offsets), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBDz");
    // Text grows here: the pair starts at 1 + 2 + 3 = 6 and ends at 10. Offset 4 splits the pair
    // and becomes npos, 7 is the end at 14, and 8 is beyond it.
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, 3, 6, kNpos, 10, 13, 14, kNpos}));
}

TEST(UtfConversionsTest, RandomBytesNeverBreakTheConverters)
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    // Bytes at the edges of the well-formed ranges.
    const unsigned char edges[] = {
        0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 'a'};
    std::uniform_int_distribution<size_t> edge(0, sizeof(edges) - 1);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(static_cast<size_t>(length(random)), '\0');
        for (char& c : bytes) {
            // Odd rounds draw from the edge bytes, since uniformly random bytes seldom form long
            // or nearly valid sequences.
            c = static_cast<char>(round % 2 == 0 ? byte(random) : edges[edge(random)]);
        }
        std::wstring wide;
        const bool ok = UTF8ToWide(bytes.data(), bytes.size(), &wide);
        // The check that allows noncharacters is the matching one, because the converter accepts
        // them as well.
        EXPECT_EQ(ok, IsStringUTF8AllowingNoncharacters(bytes));
        // Decoding valid text round-trips; decoding anything yields valid text.
        const std::string back = WideToUTF8(wide);
        EXPECT_TRUE(IsStringUTF8AllowingNoncharacters(back));
        if (ok) {
            EXPECT_EQ(back, bytes);
        }
        std::vector<size_t> offsets;
        // Goes one past the end, so that an offset outside the input is tried in each round.
        for (size_t i = 0; i <= bytes.size() + 1; ++i) {
            offsets.push_back(i);
        }
        const std::wstring adjusted = UTF8ToWideAndAdjustOffsets(bytes, &offsets);
        for (size_t offset : offsets) {
            EXPECT_TRUE(offset == kNpos || offset <= adjusted.size());
        }
        // Joins the same bytes into 16-bit units, high byte first, so that surrogates turn up in
        // any order; an odd last byte is dropped.
        std::wstring units(bytes.size() / 2, L'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            units[i] = static_cast<wchar_t>(
                (static_cast<unsigned char>(bytes[2 * i]) << 8) | static_cast<unsigned char>(bytes[2 * i + 1]));
        }
        EXPECT_TRUE(IsStringUTF8AllowingNoncharacters(WideToUTF8(units)));
    }
}

}  // namespace
}  // namespace base
