/*
 * Checks the platform names and the fallback for unknown numbers, with a recorder capturing the
 * assertion reports.
 */
#include "Utils/Base/OsTypes.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace {

using TestSupport::AssertRecorder;

TEST(OsTypesTest, NamesOfKnownValuesAndTheRunningPlatform)
{
    AssertRecorder asserts;
    // The casts pin the numeric values 0 and 1 as well as the names.
    EXPECT_STREQ(Base::OsPlatformToString(static_cast<Base::OsPlatform>(0)), "Win");
    EXPECT_STREQ(Base::OsPlatformToString(static_cast<Base::OsPlatform>(1)), "Mac");
    EXPECT_EQ(Base::GetCurrentOsPlatform(), Base::OsPlatform::Mac);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(OsTypesTest, UnknownValuesGiveUnknownAndReportTheNumber)
{
    for (int value : {5, -1}) {
        // A fresh recorder for each value lets the count below expect exactly one report.
        AssertRecorder asserts;
        EXPECT_STREQ(Base::OsPlatformToString(static_cast<Base::OsPlatform>(value)), "<UNKNOWN>");
        ASSERT_EQ(asserts.Reports().size(), 1u);
        EXPECT_EQ(asserts.Reports()[0].message, std::to_wstring(value));
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        EXPECT_EQ(asserts.Reports()[0].function, "OsPlatformToString");
    }
}

}  // namespace
