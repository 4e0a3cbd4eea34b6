/*
 * Checks the number conversions in both directions. Extreme values are formatted and parsed back,
 * while tables of text, expected value and expected verdict go through a helper that takes the
 * parser as a function pointer. Passing nullptr for the wide parser skips that half, as the
 * hexadecimal tests do.
 */
#include "Utils/MatchPattern/base/strings/StringNumberConversions.h"

#include "Utils/MatchPattern/base/strings/UtfConversions.h"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

using internal::IntToStringT;

// Formats each value as narrow and wide text, requires both to agree, and parses them back. The
// explicit template argument at the call lets the compiler choose the right overload from a name
// such as &StringToInt.
template <typename INT>
void ExpectExtremesRoundTrip(bool (*parse)(StringPiece, INT*), bool (*parse16)(StringPiece16, INT*))
{
    for (INT value : {std::numeric_limits<INT>::min(), std::numeric_limits<INT>::max(), INT(0), INT(1),
             INT(std::numeric_limits<INT>::max() - 1)}) {
        const std::string text = IntToStringT<std::string, INT>(value);
        const std::wstring wide = IntToStringT<std::wstring, INT>(value);
        EXPECT_EQ(wide, ASCIIToUTF16(text));
        INT parsed = 7;
        EXPECT_TRUE(parse(text, &parsed)) << text;
        EXPECT_EQ(parsed, value) << text;
        if (parse16 != nullptr) {
            parsed = 7;
            EXPECT_TRUE(parse16(wide, &parsed)) << text;
            EXPECT_EQ(parsed, value) << text;
        }
    }
}

TEST(StringNumberConversionsTest, IntegerToText)
{
    EXPECT_EQ((IntToStringT<std::string, int>(0)), "0");
    // The magnitude 2147483648 does not fit in int; the formatter gets it by subtracting in the
    // unsigned type.
    EXPECT_EQ((IntToStringT<std::string, int>(std::numeric_limits<int>::min())), "-2147483648");
    EXPECT_EQ((IntToStringT<std::string, unsigned>(4294967295u)), "4294967295");
    EXPECT_EQ((IntToStringT<std::string, long long>(std::numeric_limits<long long>::min())), "-9223372036854775808");
    EXPECT_EQ(
        (IntToStringT<std::string, unsigned long>(std::numeric_limits<unsigned long>::max())), "18446744073709551615");
    EXPECT_EQ((IntToStringT<std::wstring, long>(-42)), L"-42");
    EXPECT_EQ((IntToStringT<std::wstring, unsigned long long>(100)), L"100");
}

TEST(StringNumberConversionsTest, ExtremesOfEveryTypeRoundTrip)
{
    ExpectExtremesRoundTrip<int>(&StringToInt, &StringToInt);
    ExpectExtremesRoundTrip<unsigned>(&StringToUint, &StringToUint);
    ExpectExtremesRoundTrip<int64_t>(&StringToInt64, &StringToInt64);
    ExpectExtremesRoundTrip<uint64_t>(&StringToUint64, &StringToUint64);
    ExpectExtremesRoundTrip<size_t>(&StringToSizeT, &StringToSizeT);
}

// One row of a parser table; value is what the output must hold even when valid is false.
template <typename INT>
struct ParseCase {
    const char* text;
    INT value;
    bool valid;
};

template <typename INT>
void ExpectParses(
    const std::vector<ParseCase<INT>>& cases, bool (*parse)(StringPiece, INT*), bool (*parse16)(StringPiece16, INT*))
{
    for (const ParseCase<INT>& c : cases) {
        // No row expects 99, so this start value shows whether the parser wrote its output.
        INT output = 99;
        EXPECT_EQ(parse(c.text, &output), c.valid) << "'" << c.text << "'";
        EXPECT_EQ(output, c.value) << "'" << c.text << "'";
        if (parse16 != nullptr) {
            // Reset so that the wide parser cannot pass on the narrow parser's result.
            output = 99;
            EXPECT_EQ(parse16(ASCIIToUTF16(c.text), &output), c.valid) << "wide '" << c.text << "'";
            EXPECT_EQ(output, c.value) << "wide '" << c.text << "'";
        }
    }
}

TEST(StringNumberConversionsTest, StringToIntRefusesMalformedAndOutOfRange)
{
    // The rows meet the different ways out of the parser. "2147483648" clamps on its last digit,
    // and "99999999999" already on its tenth. "12ab" keeps 12, "++5" drops one sign and stops at
    // the second with 0, and "0x10" gives 0 because base 10 takes no prefix.
    ExpectParses<int>({{"2147483647", 2147483647, true}, {"2147483648", 2147483647, false},
                          {"99999999999", 2147483647, false}, {"-2147483648", std::numeric_limits<int>::min(), true},
                          {"-2147483649", std::numeric_limits<int>::min(), false}, {"+5", 5, true}, {"++5", 0, false},
                          {"+-5", 0, false}, {"-+5", 0, false}, {"+", 0, false}, {"-", 0, false}, {"", 0, false},
                          {" 5", 5, false}, {"\t\n\v\f\r5", 5, false}, {"5 ", 5, false}, {"12ab", 12, false},
                          {"ab", 0, false}, {"007", 7, true}, {"-0", 0, true}, {"1.5", 1, false}, {"0x10", 0, false}},
        &StringToInt, &StringToInt);
}

TEST(StringNumberConversionsTest, UnsignedAndSixtyFourBitBounds)
{
    // " -1" skips the space first and is then refused at the minus sign, so the output is 0 and
    // not a clamped value.
    ExpectParses<unsigned>({{"4294967295", 4294967295u, true}, {"4294967296", 4294967295u, false}, {"-0", 0, false},
                               {"-1", 0, false}, {" -1", 0, false}, {"+4294967295", 4294967295u, true}},
        &StringToUint, &StringToUint);
    // 1700000000000 lies beyond 32 bits and must come through whole; "17e3" stops at the 'e' with
    // 17, as exponents are not read.
    ExpectParses<int64_t>({{"9223372036854775807", std::numeric_limits<int64_t>::max(), true},
                              {"9223372036854775808", std::numeric_limits<int64_t>::max(), false},
                              {"-9223372036854775808", std::numeric_limits<int64_t>::min(), true},
                              {"-9223372036854775809", std::numeric_limits<int64_t>::min(), false},
                              {"1700000000000", 1700000000000, true}, {"17e3", 17, false}},
        &StringToInt64, &StringToInt64);
    ExpectParses<uint64_t>({{"18446744073709551615", std::numeric_limits<uint64_t>::max(), true},
                               {"18446744073709551616", std::numeric_limits<uint64_t>::max(), false}, {"-5", 0, false}},
        &StringToUint64, &StringToUint64);
    ExpectParses<size_t>(
        {{"18446744073709551616", std::numeric_limits<size_t>::max(), false}}, &StringToSizeT, &StringToSizeT);
}

TEST(StringNumberConversionsTest, WideDigitsAreOnlyAsciiDigits)
{
    int output = 99;
    EXPECT_FALSE(StringToInt(StringPiece16(L"\uff11"), &output));  // fullwidth digit one
    EXPECT_EQ(output, 0);
    EXPECT_FALSE(StringToInt(StringPiece16(L"\u3000"
                                           L"1"),
        &output));  // not C-locale white space
    EXPECT_EQ(output, 0);
    // The low 16 bits of 0x10031 are 0x31, the code of '1', so a parser that narrowed the
    // character to 16 bits would accept it.
    const wchar_t high_digit[] = {static_cast<wchar_t>(0x10031), 0};
    EXPECT_FALSE(StringToInt(StringPiece16(high_digit), &output));
}

TEST(StringNumberConversionsTest, HexParsing)
{
    // "0x0x1" loses one prefix and then stops at the next 'x' with 0. "80000000" reaches 134217728
    // after seven digits, above kMax / 16 = 134217727, and clamps; the negative form equals kMin /
    // 16 at that point and its last digit 0 still fits.
    ExpectParses<int>({{"ff", 255, true}, {"FF", 255, true}, {"0xff", 255, true}, {"0XfF", 255, true},
                          {"-0x10", -16, true}, {"0x", 0, false}, {"0x0x1", 0, false}, {"7fffffff", 2147483647, true},
                          {"80000000", 2147483647, false}, {"-80000000", std::numeric_limits<int>::min(), true},
                          {"-80000001", std::numeric_limits<int>::min(), false}, {"fg", 15, false}, {" 1", 1, false}},
        &HexStringToInt, nullptr);
    ExpectParses<uint32_t>({{"ffffffff", 4294967295u, true}, {"100000000", 4294967295u, false}, {"-1", 0, false}},
        &HexStringToUInt, nullptr);
    ExpectParses<int64_t>({{"7fffffffffffffff", std::numeric_limits<int64_t>::max(), true},
                              {"8000000000000000", std::numeric_limits<int64_t>::max(), false},
                              {"-8000000000000000", std::numeric_limits<int64_t>::min(), true}},
        &HexStringToInt64, nullptr);
    // The second row has seventeen digits: after sixteen the value is already above kMax / 16, so
    // the last one clamps.
    ExpectParses<uint64_t>({{"0xffffffffffffffff", std::numeric_limits<uint64_t>::max(), true},
                               {"10000000000000000", std::numeric_limits<uint64_t>::max(), false}},
        &HexStringToUInt64, nullptr);
}

TEST(StringNumberConversionsTest, HexEncode)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x10};
    EXPECT_EQ(HexEncode(bytes, 3), "00AB10");
    EXPECT_EQ(HexEncode(bytes, 0), "");
}

}  // namespace
}  // namespace base
