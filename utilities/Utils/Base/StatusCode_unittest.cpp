/*
 * Pins the names of status numbers at the edges of the code ranges, and the single assertion
 * report made for numbers just outside them.
 */
#include "Utils/Base/StatusCode.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace {

TEST(StatusCodeTest, ListedCodesHaveTheirNames)
{
    TestSupport::AssertRecorder asserts;
    // 119 and 121 stand on either side of 120, which is a gap in the enumeration.
    const std::pair<int, const char*> cases[] = {
        {0, "Success"},
        {7, "ApplicationInstalled"},
        {100, "InternalError"},
        {119, "FailedToGETAnalyticsUrl"},
        {121, "FailedToGETAppDirectoryUrl"},
        {131, "ApplicationInstallationFailed"},
        {200, "FailedToRemoveApp"},
        {201, "FailedToClearUserChoice"},
        {300, "UnknownAppLoadFailure"},
        {323, "RuntimeVersionNotAllowed"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(StatusCodeToString(static_cast<StatusCode>(code)), name) << code;
    }
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(StatusCodeTest, UnlistedValueGivesEmptyTextAndOneReport)
{
    for (int code : {8, 99, 120, 132, 199, 202, 299, 324, -1}) {
        // A new recorder for each value, so that reports of earlier values are not counted.
        TestSupport::AssertRecorder asserts;
        EXPECT_EQ(StatusCodeToString(static_cast<StatusCode>(code)), "") << code;
        // Must stop the test on failure, because the lines below index the first report.
        ASSERT_EQ(asserts.Reports().size(), 1u) << code;
        EXPECT_EQ(asserts.Reports()[0].message, std::to_wstring(code));
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        EXPECT_EQ(asserts.Reports()[0].function, "StatusCodeToString");
    }
}

}  // namespace
