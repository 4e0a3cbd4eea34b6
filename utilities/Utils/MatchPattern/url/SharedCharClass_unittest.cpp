/*
 * Checks the character classes, escaping, code point reading, conversions and integer formatting,
 * mostly through tables of inputs and expected results. Reads are judged by the index they leave
 * as well as by their value, since loops over text rely on it to find the next character. Replaced
 * input shows up as U+FFFD, as the bytes EF BF BD or as %EF%BF%BD, depending on the function.
 * Surrogates and wide units that merely resemble ASCII are built from numbers.
 */
#include "Utils/MatchPattern/url/SharedCharClass.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

// Runs fn on an output that writes into a fresh string and returns the text. Complete() has to
// come before the string is read, as it finishes the writing.
template <typename Fn>
std::string Written(Fn fn)
{
    std::string out;
    StdStringCanonOutput output(&out);
    fn(&output);
    output.Complete();
    return out;
}

TEST(SharedCharClassTest, ClassesOfCharacters)
{
    // The strings hold mostly the ends of each range and their neighbours outside it: for HEX, 'F'
    // is a member and 'G' is not.
    struct Case {
        SharedCharClass type;
        const char* members;
        const char* non_members;
    } const cases[] = {
        {SharedCharClass::QUERY, "!$%&()*+,-./09:;=?@AZ[\\]^_`az{|}~", " \"#'<>\x7F"},
        {SharedCharClass::USERINFO, "!$%&()*+,-.09AZ_az~", " \"#'/:;<=>?@[\\]^`{|}\x7F"},
        {SharedCharClass::IPV4, ".09AFXafx", "GgWwz:/"},
        {SharedCharClass::HEX, "09AFaf", ".GgXx"},
        {SharedCharClass::DEC, "09", "aA."},
        {SharedCharClass::OCT, "07", "89"},
        {SharedCharClass::COMPONENT, "!()*-.09AZ_az~", " \"#$%&'+,/:;=?@[]^`{|}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        for (const char* p = c.members; *p != 0; ++p) {
            EXPECT_TRUE(IsCharOfType(static_cast<unsigned char>(*p), c.type)) << *p;
        }
        for (const char* p = c.non_members; *p != 0; ++p) {
            EXPECT_FALSE(IsCharOfType(static_cast<unsigned char>(*p), c.type)) << *p;
        }
        // Bytes from 0x80 up belong to no class, so the escaping code can treat them apart from
        // ASCII.
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            EXPECT_FALSE(IsCharOfType(static_cast<unsigned char>(byte), c.type));
        }
        // A wide unit whose low byte is a member is not a member.
        EXPECT_FALSE(IsASCIICharOfType(static_cast<wchar_t>(0x100 + c.members[0]), c.type));
    }
}

TEST(SharedCharClassTest, DecodeEscaped)
{
    struct Case {
        const char* text;
        bool valid;
        // Compared for valid rows alone.
        int value;
    } const cases[] = {
        {"%41", true, 0x41},
        {"%fF", true, 0xFF},
        {"%00", true, 0},
        {"%4", false, 0},
        {"%4g", false, 0},
        {"%%41", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        int begin = 0;
        unsigned char value = 0;
        EXPECT_EQ(DecodeEscaped(text.data(), &begin, static_cast<int>(text.size()), &value), c.valid);
        // Success leaves begin on the second digit, index 2, so that a loop's increment steps past
        // the escape. Failure leaves it on the '%'; "%%41" fails there although a good escape
        // starts one character later.
        EXPECT_EQ(begin, c.valid ? 2 : 0);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
        }
    }
    // The escape must end within the given end.
    int begin = 0;
    unsigned char value = 0;
    // The second digit exists in the text but lies outside the end: 0 + 3 is greater than 2.
    EXPECT_FALSE(DecodeEscaped("%41", &begin, 2, &value));
    // A wide unit whose low byte is a hex digit is not one.
    const wchar_t wide[] = {L'%', L'4', static_cast<wchar_t>(0x131), 0};
    // begin is still 0, because the failed decode above did not move it. The last unit, 0x131, has
    // the low byte 0x31, the digit '1'.
    EXPECT_FALSE(DecodeEscaped(wide, &begin, 3, &value));
}

TEST(SharedCharClassTest, EscapingIsUpperCaseUTF8)
{
    EXPECT_EQ(Written([](CanonOutput* o) { AppendEscapedChar(static_cast<unsigned char>(0x0A), o); }), "%0A");
    EXPECT_EQ(Written([](CanonOutput* o) { AppendEscapedChar(static_cast<unsigned char>(0xFF), o); }), "%FF");
    // The unsigned literal selects the 32-bit overload, which keeps the low 8 bits: 0x1AB becomes
    // 0xAB.
    EXPECT_EQ(Written([](CanonOutput* o) { AppendEscapedChar(0x1ABu, o); }), "%AB");

    // Even the letter 0x41 is escaped, since no class is consulted. 0xE9 splits into 3 and 0x29,
    // giving the bytes C3 A9, and a value above U+10FFFF writes nothing.
    struct Case {
        uint32_t code_point;
        const char* escaped;
    } const cases[] = {
        {0x41, "%41"},
        {0xE9, "%C3%A9"},
        {0x20AC, "%E2%82%AC"},
        {0x10FFFF, "%F4%8F%BF%BF"},
        {0x110000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_point);
        EXPECT_EQ(Written([&](CanonOutput* o) { AppendUTF8EscapedValue(c.code_point, o); }), c.escaped);
    }
    EXPECT_EQ(Written([](CanonOutput* o) { AppendUTF8Value(0x20AC, o); }), "\xE2\x82\xAC");
}

TEST(SharedCharClassTest, ReadUTFCharReplacesInvalidInput)
{
    struct Case {
        const char* bytes;
        bool valid;
        uint32_t code_point;
        // Index of the last byte consumed. After C3 28 it is 0, so the '(' is read next as a
        // character of its own; a noncharacter is well formed and is consumed whole, leaving 2.
        int last_index;
    } const cases[] = {
        {"\xC3\xA9", true, 0xE9, 1}, {"\xC3\x28", false, 0xFFFD, 0}, {"\xEF\xB7\x90", false, 0xFFFD, 2},  // U+FDD0
        {"\xEF\xBF\xBE", false, 0xFFFD, 2},  // U+FFFE
        {"\xEF\xB7\xAF", false, 0xFFFD, 2},  // U+FDEF
        {"\xEF\xB7\xB0", true, 0xFDF0, 2}, {"\xF0\x9F\x98\x80", true, 0x1F600, 3},
        {"\xED\xA0\x80", false, 0xFFFD, 0},  // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string text = c.bytes;
        int index = 0;
        uint32_t code_point = 0;
        EXPECT_EQ(ReadUTFChar(text.data(), &index, static_cast<int>(text.size()), &code_point), c.valid);
        EXPECT_EQ(code_point, c.code_point);
        EXPECT_EQ(index, c.last_index);
    }

    // 0x3D from the high half times 0x400, plus 0x200 from the low half, plus 0x10000, makes
    // 0x1F600.
    const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    int index = 0;
    uint32_t code_point = 0;
    EXPECT_TRUE(ReadUTFChar(pair, &index, 2, &code_point));
    EXPECT_EQ(code_point, 0x1F600u);
    EXPECT_EQ(index, 1);

    // With a length of 1 the low half is out of reach, so the high surrogate stands alone and is
    // invalid.
    index = 0;
    EXPECT_FALSE(ReadUTFChar(pair, &index, 1, &code_point));
    EXPECT_EQ(code_point, 0xFFFDu);
    EXPECT_EQ(index, 0);

    const wchar_t negative[] = {static_cast<wchar_t>(-5)};
    index = 0;
    EXPECT_FALSE(ReadUTFChar(negative, &index, 1, &code_point));
    EXPECT_EQ(code_point, 0xFFFDu);
}

TEST(SharedCharClassTest, AppendStringOfTypeAndInvalidString)
{
    // Passes through each branch: kept letters, an escaped space and colon, a valid two-byte
    // character, and the stray byte FF, which turns into %EF%BF%BD.
    const std::string text = "a b:\xC3\xA9\xFF~";
    EXPECT_EQ(Written([&](CanonOutput* o) {
        AppendStringOfType(text.data(), static_cast<int>(text.size()), SharedCharClass::USERINFO, o);
    }),
        "a%20b%3A%C3%A9%EF%BF%BD~");
    const std::wstring wide = L"a b:\u00E9~";
    EXPECT_EQ(Written([&](CanonOutput* o) {
        AppendStringOfType(wide.data(), static_cast<int>(wide.size()), SharedCharClass::USERINFO, o);
    }),
        "a%20b%3A%C3%A9~");

    // The colon stays here, though the USERINFO class above escapes it; the space, DEL and control
    // character are escaped.
    const std::string invalid = "8 a\x7F\x01:\xC3\xA9";
    EXPECT_EQ(Written([&](CanonOutput* o) {
        AppendInvalidNarrowString(invalid.data(), 0, static_cast<int>(invalid.size()), o);
    }),
        "8%20a%7F%01:%C3%A9");
}

TEST(SharedCharClassTest, ConversionsBetweenUTF8AndWide)
{
    RawCanonOutputW<8> wide;
    // The literal is split because a hex escape takes in all hex digits that follow, so an 'a'
    // directly after \x80 would become part of it. The length 5 is four bytes of one character
    // plus the letter.
    EXPECT_TRUE(ConvertUTF8ToWide("\xF0\x9F\x98\x80"
                                  "a",
        5, &wide));
    ASSERT_EQ(wide.length(), 3);
    EXPECT_EQ(wide.at(0), static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(wide.at(1), static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(wide.at(2), L'a');

    RawCanonOutputW<8> replaced;
    EXPECT_FALSE(ConvertUTF8ToWide("\xFF"
                                   "b",
        2, &replaced));
    // Two units show that conversion went on after the bad byte and kept the 'b'.
    ASSERT_EQ(replaced.length(), 2);
    EXPECT_EQ(replaced.at(0), static_cast<wchar_t>(0xFFFD));

    // The first two units form a pair and become one four-byte character; the final low surrogate
    // has no partner and becomes U+FFFD.
    const wchar_t surrogates[] = {
        static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'x', static_cast<wchar_t>(0xDC00)};
    std::string utf8;
    // Preset to true so that the false expected below can come from the conversion alone.
    bool valid = true;
    utf8 = Written([&](CanonOutput* o) { valid = ConvertWideToUTF8(surrogates, 4, o); });
    EXPECT_FALSE(valid);
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80x\xEF\xBF\xBD");
}

TEST(SharedCharClassTest, FormatInteger)
{
    char buffer[8];
    // The size passed is smaller than the real array, which lets the limits be tested without
    // writing out of bounds.
    EXPECT_EQ(FormatInteger(255, buffer, 5, 16), 0);
    EXPECT_STREQ(buffer, "ff");
    // An exact fit: five digits and the NUL fill all six chars. The next call offers five for the
    // same number of digits and fails.
    EXPECT_EQ(FormatInteger(65535, buffer, 6, 10), 0);
    EXPECT_STREQ(buffer, "65535");
    EXPECT_EQ(FormatInteger(12345, buffer, 5, 10), 22);
    EXPECT_EQ(FormatInteger(8, buffer, 5, 8), 22);

    wchar_t wide[8];
    EXPECT_EQ(FormatIntegerWide(-42, wide, 8, 10), 0);
    EXPECT_STREQ(wide, L"-42");
    // Three digits leave no room for the NUL in three units.
    EXPECT_EQ(FormatIntegerWide(123, wide, 3, 10), 22);
    EXPECT_EQ(FormatIntegerWide(1, wide, 8, 16), 22);
}

}  // namespace
}  // namespace url
