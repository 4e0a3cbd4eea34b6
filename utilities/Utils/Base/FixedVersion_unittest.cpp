/*
 * Pins the accepted syntax, the exact error texts, the ordering and the Version conversions of
 * FixedVersion. The table tests put each input in a SCOPED_TRACE, so a failure names its row.
 * Error strings are compared whole, so rewording one in the parser breaks these tests.
 */
#include "Utils/Base/FixedVersion.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Utils/Application/Version.h"

namespace Base {
namespace {

TEST(FixedVersionTest, ParsesFourUnsignedNumbers)
{
    // Pairs of input and printed form. The plus sign and leading zeros are lost because only the
    // numbers are stored, so printing need not give the input back.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"+1.2.3.4", "1.2.3.4"},
        {"01.02.03.04", "1.2.3.4"},
        {"4294967295.0.0.0", "4294967295.0.0.0"},
        {"0.0.0.0", "0.0.0.0"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto version = FixedVersion::FromString(std::string(text));
        ASSERT_TRUE(version.has_value()) << version.get_error();
        EXPECT_EQ(version->ToString(), expected);
    }
    const auto wide = FixedVersion::FromString(std::wstring(L"20.1.3.7"));
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide.get_value(), FixedVersion(20, 1, 3, 7));
    EXPECT_EQ(wide->MajorDigit(), 20u);
    EXPECT_EQ(wide->MinorDigit(), 1u);
    EXPECT_EQ(wide->BuildDigit(), 3u);
    EXPECT_EQ(wide->PatchDigit(), 7u);
    EXPECT_EQ(FixedVersion(), FixedVersion(0, 0, 0, 0));
}

TEST(FixedVersionTest, ReportsWhatIsWrongWithTheText)
{
    // The part count is checked before any number is parsed. "1..2.3" has four parts, the second
    // empty, so it passes the count and fails as a number. 4294967296 is one above the uint32_t
    // maximum.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3", "Expected 4 numbers, got 3"},
        {"", "Expected 4 numbers, got 0"},
        {"1.2.3.4.5", "Expected 4 numbers, got 5"},
        {"1,2,3,4", "Expected 4 numbers, got 1"},
        {"1..2.3", "Unable to parse number: ''"},
        {"1.2.3.x", "Unable to parse number: 'x'"},
        {"1.2.3.-4", "Unable to parse number: '-4'"},
        {"1.2.3. 4", "Unable to parse number: ' 4'"},
        {"1.2.3.4 ", "Unable to parse number: '4 '"},
        {"1.2.3.4294967296", "Unable to parse number: '4294967296'"},
        {"x.y.3.4", "Unable to parse number: 'x'"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        const auto version = FixedVersion::FromString(std::string(text));
        ASSERT_TRUE(version.has_error());
        EXPECT_EQ(version.get_error(), error);
    }
}

TEST(FixedVersionTest, OrdersByNumbersNotText)
{
    const FixedVersion ten(10, 0, 0, 0);
    const FixedVersion nines(9, 9, 9, 9);
    EXPECT_TRUE(ten > nines);
    EXPECT_TRUE(nines < ten);
    EXPECT_TRUE(ten >= nines);
    EXPECT_TRUE(nines <= ten);
    EXPECT_TRUE(ten != nines);
    // Held as a signed 32-bit number, 4294967295 would be -1 and sort below 1.
    EXPECT_TRUE(FixedVersion(4294967295u, 0, 0, 0) > FixedVersion(1, 0, 0, 0));
    EXPECT_TRUE(FixedVersion(1, 2, 3, 4) < FixedVersion(1, 2, 3, 5));
    EXPECT_TRUE(FixedVersion(1, 2, 3, 4) == FixedVersion(1, 2, 3, 4));
    // The third number decides, 3 against 4; the last pair, 4 against 0, no longer counts.
    EXPECT_EQ(FixedVersion(1, 2, 3, 4) <=> FixedVersion(1, 2, 4, 0), std::strong_ordering::less);
    EXPECT_EQ(FixedVersion(1, 2, 3, 4) <=> FixedVersion(1, 2, 3, 4), std::strong_ordering::equal);
    EXPECT_EQ(FixedVersion(2, 0, 0, 0) <=> FixedVersion(1, 9, 9, 9), std::strong_ordering::greater);
}

TEST(FixedVersionTest, ConvertsToAndFromVersion)
{
    // Version fills the two missing numbers with 0, so its text has the four parts that FromString
    // needs.
    const auto fromValid = FixedVersion::FromVersion(Version(L"1.2"));
    ASSERT_TRUE(fromValid.has_value());
    EXPECT_EQ(fromValid.get_value(), FixedVersion(1, 2, 0, 0));

    const auto fromInvalid = FixedVersion::FromVersion(Version(L"x"));
    ASSERT_TRUE(fromInvalid.has_error());
    EXPECT_EQ(fromInvalid.get_error(), "Expected 4 numbers, got 0");

    // The minus sign survives into the Version's text, and the parser rejects it there.
    const auto fromNegative = FixedVersion::FromVersion(Version(-1, 0, 0, 0));
    ASSERT_TRUE(fromNegative.has_error());
    EXPECT_EQ(fromNegative.get_error(), "Unable to parse number: '-1'");

    const FixedVersion version(20, 1, 3, 7);
    EXPECT_EQ(version.ToWString(), L"20.1.3.7");
    EXPECT_EQ(version.ToVersion().ToString(), L"20.1.3.7");
    EXPECT_FALSE(FixedVersion(4294967295u, 0, 0, 0).ToVersion().IsValid());

    std::ostringstream out;
    out << version;
    EXPECT_EQ(out.str(), "20.1.3.7");
}

}  // namespace
}  // namespace Base
