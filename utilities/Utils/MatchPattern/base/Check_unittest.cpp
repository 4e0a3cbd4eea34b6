/*
 * Tests that a check macro yields the value of its condition, stays silent when that holds, and
 * otherwise writes one record with the text and place of the check.
 */
#include "Utils/MatchPattern/base/Check.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlCheckTest, PassingCheckWritesNothingAndYieldsTrue)
{
    TestSupport::CheckReports reports;
    const int length = 3;
    EXPECT_TRUE(URL_CHECK(1 < length));
    EXPECT_TRUE(reports.Messages().empty());
}

TEST(UrlCheckTest, FailedCheckWritesOneFatalRecordAndGoesOn)
{
    TestSupport::CheckReports reports;
    const unsigned long length_ = 0;
    EXPECT_FALSE(URL_CHECK(0UL != length_));
    // The macro takes __LINE__ where it is used, so the next statement must stay directly below
    // this one.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(URL_CHECK_MSG(length_ > 2, "StringPiece iterators swapped or invalid."));

    const auto records = reports.Reports();
    ASSERT_EQ(records.size(), 2u);
    // The condition is recorded as source text, hence 0UL, and the empty message leaves a trailing
    // space.
    EXPECT_EQ(records[0].message, "Check failed: [0UL != length_] ");
    EXPECT_EQ(records[1].message, "Check failed: [length_ > 2] StringPiece iterators swapped or invalid.");
    EXPECT_NE(records[1].file.find("Check_unittest.cpp"), std::string::npos);
    EXPECT_EQ(records[1].line, line);
    EXPECT_NE(records[1].function.find("TestBody"), std::string::npos);
}

}  // namespace
