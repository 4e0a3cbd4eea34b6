/*
 * Checks the recorded main thread id, and the ids and checkers of separate threads; the first test
 * counts assertion reports as it goes, so its steps depend on their order.
 */
#include "Utils/Threading/ThreadId.h"

#include <gtest/gtest.h>

#include <thread>

#include "AssertRecorder.h"
#include "Utils/Threading/ThreadIdChecker.h"

namespace Threading {
namespace {

TEST(ThreadIdTest, MainThreadIdIsRecordedOnceAndReportedWhenMissing)
{
    TestSupport::AssertRecorder asserts;
    // Needs a process in which no main thread is recorded yet; the lookup files the first report.
    EXPECT_EQ(GetMainThreadID(), 0u);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "g_main_thread_id");

    SetMainThreadId(GetCurrentThreadId());
    EXPECT_EQ(GetMainThreadID(), GetCurrentThreadId());
    SetMainThreadId(77);
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[1].expression, "!g_main_thread_id");
    EXPECT_EQ(GetMainThreadID(), 77u);

    ResetMainThreadIdForTesting();
    EXPECT_EQ(asserts.Reports().size(), 2u);
    // The reset before it already cleared the id, so this one files the third report.
    ResetMainThreadIdForTesting();
    EXPECT_EQ(asserts.Reports().size(), 3u);
}

TEST(ThreadIdTest, ThreadsHaveDistinctNonZeroIdsAndCheckersRememberTheirThread)
{
    const ThreadId here = GetCurrentThreadId();
    const ThreadIdChecker checker;
    ThreadId there = 0;
    bool checkerThere = true;
    std::thread([&] {
        there = GetCurrentThreadId();
        // The copy is made on the new thread but keeps the original's id, so it answers false
        // there.
        checkerThere = ThreadIdChecker(checker).IsOnThread();
    }).join();
    EXPECT_NE(here, 0u);
    EXPECT_NE(there, 0u);
    EXPECT_NE(here, there);
    EXPECT_EQ(GetCurrentThreadId(), here);
    EXPECT_FALSE(checkerThere);
    EXPECT_TRUE(checker.IsOnThread());
}

}  // namespace
}  // namespace Threading
