/*
 * Checks the integer parsers at the limits of their types and on malformed text. Outputs and
 * errors start with values that differ from the expected result where it matters, so a parser that
 * fails to write, or writes when it must not, is noticed.
 */
#include "Utils/MatchPattern/net/base/ParseNumber.h"

#include <gtest/gtest.h>

#include <optional>

namespace net {
namespace {

// Some platforms define OVERFLOW and UNDERFLOW as macros in math.h, so these names without the
// underscore could clash.
constexpr auto OVERFLOW_ = ParseIntError::FAILED_OVERFLOW;
constexpr auto UNDERFLOW_ = ParseIntError::FAILED_UNDERFLOW;
constexpr auto PARSE = ParseIntError::FAILED_PARSE;

TEST(ParseNumberTest, SignedParsers)
{
    // An empty value marks a row that must fail. The error column is read only for those rows;
    // PARSE in the others is a filler.
    struct Case {
        const char* input;
        ParseIntFormat format;
        std::optional<int32_t> value;
        ParseIntError error;
    } cases[] = {
        {"0", ParseIntFormat::NON_NEGATIVE, 0, PARSE},
        {"2147483647", ParseIntFormat::NON_NEGATIVE, 2147483647, PARSE},
        {"-5", ParseIntFormat::OPTIONALLY_NEGATIVE, -5, PARSE},
        {"-2147483648", ParseIntFormat::OPTIONALLY_NEGATIVE, INT32_MIN, PARSE},
        {"2147483648", ParseIntFormat::NON_NEGATIVE, std::nullopt, OVERFLOW_},
        {"-2147483649", ParseIntFormat::OPTIONALLY_NEGATIVE, std::nullopt, UNDERFLOW_},
        {"-2147483649", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"-5", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"12a", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"99999999999a", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"-", ParseIntFormat::OPTIONALLY_NEGATIVE, std::nullopt, PARSE},
        {"--1", ParseIntFormat::OPTIONALLY_NEGATIVE, std::nullopt, PARSE},
        {"+1", ParseIntFormat::OPTIONALLY_NEGATIVE, std::nullopt, PARSE},
        {" 1", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"1 ", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
        {"", ParseIntFormat::NON_NEGATIVE, std::nullopt, PARSE},
    };
    for (const Case& c : cases) {
        // No row expects 77, so value_or(77) below checks that a failed parse left the output
        // alone.
        int32_t value = 77;
        ParseIntError error = OVERFLOW_;
        EXPECT_EQ(ParseInt32(c.input, c.format, &value, &error), c.value.has_value()) << c.input;
        EXPECT_EQ(value, c.value.value_or(77)) << c.input;
        if (!c.value) {
            EXPECT_EQ(error, c.error) << c.input;
        }
    }
    int64_t wide = 0;
    EXPECT_TRUE(ParseInt64("-9223372036854775808", ParseIntFormat::OPTIONALLY_NEGATIVE, &wide, nullptr));
    EXPECT_EQ(wide, INT64_MIN);
    // Starting from PARSE shows that the overflow error was really written.
    ParseIntError error = PARSE;
    EXPECT_FALSE(ParseInt64("9223372036854775808", ParseIntFormat::NON_NEGATIVE, &wide, &error));
    EXPECT_EQ(error, OVERFLOW_);
}

TEST(ParseNumberTest, UnsignedParsers)
{
    uint32_t value = 0;
    ParseIntError error = OVERFLOW_;
    EXPECT_TRUE(ParseUint32("4294967295", &value, &error));
    EXPECT_EQ(value, 4294967295u);
    // For unsigned types a minus sign is malformed text, not an underflow. The error is now PARSE,
    // so the next failure has to overwrite it.
    EXPECT_FALSE(ParseUint32("-1", &value, &error));
    EXPECT_EQ(error, PARSE);
    EXPECT_FALSE(ParseUint32("4294967296", &value, &error));
    EXPECT_EQ(error, OVERFLOW_);
    uint64_t big = 0;
    EXPECT_TRUE(ParseUint64("18446744073709551615", &big, nullptr));
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_FALSE(ParseUint64("18446744073709551616", &big, &error));
    EXPECT_EQ(error, OVERFLOW_);
}

}  // namespace
}  // namespace net
