/*
 * Tests OffsetAdjuster in both directions, on null arguments and when two lists are merged. The
 * expected values are worked out by hand from small records of the form (original offset, original
 * length, output length). CheckReports gathers the failed internal checks, which lets the tests
 * tell a reported condition from a quiet one.
 */
#include "Utils/MatchPattern/base/strings/OffsetAdjuster.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

namespace base {
namespace {

using Adjustment = OffsetAdjuster::Adjustment;
using Adjustments = OffsetAdjuster::Adjustments;
constexpr size_t npos = std::string::npos;

TEST(OffsetAdjusterTest, AdjustAndUnadjust)
{
    // Input positions 1 to 5 shrink to output positions 1 to 3. Offset 3 is inside the span and is
    // lost, while 5 is its end and maps to 3. With a limit of 2 that result is too large and
    // becomes npos.
    const Adjustments one{Adjustment(1, 4, 2)};
    struct Case {
        size_t offset;
        size_t limit;
        size_t expected;
    } cases[] = {
        {0, npos, 0},
        {1, npos, 1},
        {3, npos, npos},
        {5, npos, 3},
        {5, 2, npos},
        {npos, npos, npos},
    };
    for (const Case& c : cases) {
        size_t offset = c.offset;
        OffsetAdjuster::AdjustOffset(one, &offset, c.limit);
        EXPECT_EQ(offset, c.expected) << c.offset << " limit " << c.limit;
    }

    std::vector<size_t> back{3, 2, 0, 1, npos};
    OffsetAdjuster::UnadjustOffsets(one, &back);
    EXPECT_EQ(back, (std::vector<size_t>{5, npos, 0, 1, npos}));

    // Each span loses 2, so the losses add up: 4 has passed one span and becomes 2, while 7 has
    // passed both and becomes 3. Every offset here is a span edge or lies outside the spans, which
    // is why the way back restores the list exactly.
    const Adjustments two{Adjustment(0, 3, 1), Adjustment(4, 3, 1)};
    std::vector<size_t> offsets{0, 3, 4, 7, 8};
    OffsetAdjuster::AdjustOffsets(two, &offsets);
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, 2, 3, 4}));
    OffsetAdjuster::UnadjustOffsets(two, &offsets);
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 3, 4, 7, 8}));
}

TEST(OffsetAdjusterTest, NullPointersAreReported)
{
    TestSupport::CheckReports reports;
    OffsetAdjuster::AdjustOffset({}, nullptr);
    OffsetAdjuster::AdjustOffsets({}, nullptr);
    OffsetAdjuster::UnadjustOffsets({Adjustment(0, 1, 2)}, nullptr);
    // Two records for three calls: UnadjustOffsets returns on a null pointer without a report.
    EXPECT_EQ(reports.Messages(),
        (std::vector<std::string>{"Check failed: [offset] ", "Check failed: [offsets_for_adjustment] "}));
}

TEST(OffsetAdjusterTest, MergeSequentialAdjustments)
{
    struct Case {
        Adjustments first;
        Adjustments second;
        Adjustments merged;
    } cases[] = {
        {{Adjustment(2, 3, 1)}, {Adjustment(0, 1, 0)}, {Adjustment(0, 1, 0), Adjustment(2, 3, 1)}},
        {{Adjustment(2, 3, 1)}, {Adjustment(1, 2, 1)}, {Adjustment(1, 4, 1)}},
        {{Adjustment(2, 3, 1)}, {}, {Adjustment(2, 3, 1)}},
        {{}, {Adjustment(1, 2, 1)}, {Adjustment(1, 2, 1)}},
        // Unescaping "%C3%A9x" gives 2 bytes (one record per escape); decoding
        // them gives one character: six escaped characters become one.
        {{Adjustment(0, 3, 1), Adjustment(3, 3, 1)}, {Adjustment(0, 2, 1)}, {Adjustment(0, 6, 1)}},
        {{Adjustment(0, 3, 1)}, {Adjustment(3, 2, 1)}, {Adjustment(0, 3, 1), Adjustment(5, 2, 1)}},
    };
    // Not const, because the merge replaces the second list with its result.
    for (Case& c : cases) {
        TestSupport::CheckReports reports;
        OffsetAdjuster::MergeSequentialAdjustments(c.first, &c.second);
        EXPECT_EQ(c.second, c.merged);
        EXPECT_TRUE(reports.Messages().empty());
    }
}

TEST(OffsetAdjusterTest, MergeReportsBrokenOrder)
{
    TestSupport::CheckReports reports;
    Adjustments second{Adjustment(0, 2, 1)};
    // The first step grows its span from 1 to 3 inside a span that the second step changes again,
    // which breaks the merge's precondition. The collapse is then 1 - 3 = -2 and the check reports
    // it.
    OffsetAdjuster::MergeSequentialAdjustments({Adjustment(0, 1, 3)}, &second);
    EXPECT_EQ(reports.Messages(), (std::vector<std::string>{"Check failed: [collapse > 0] "}));
}

}  // namespace
}  // namespace base
