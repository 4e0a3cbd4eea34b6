/*
 * Checks the analytics heartbeat timer and the cache path of the main object, reached through the
 * CorvaneQELTest accessors and judged mostly by the lines a TestLog captures.
 */
#include "CorvaneQEL.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "CorvaneQELTest.h"
#include "MainObjectEnvironment.h"
#include "ScopedCommandLineInfo.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

TEST(MainObjectAnalyticsTest, BadHeartbeatIntervalsFallBackToTheDefault)
{
    // Zero and a negative number are both refused as intervals, and each must still end in a
    // running timer, because the default interval takes over.
    for (const wchar_t* interval : {L"0", L"-5"}) {
        TestSupport::ScopedCommandLineInfo commandLine(
            {L"qel", L"--analytics-heartbeat-interval-sec=" + std::wstring(interval)});
        TestSupport::TestLog log;
        EXPECT_TRUE(CorvaneQELTest::StartPeriodicActions());
        EXPECT_TRUE(CorvaneQELTest::HeartbeatTimer() && CorvaneQELTest::HeartbeatTimer()->IsRunning());
        EXPECT_EQ(
            log.Count("VERBOSE | Bad analytics heartbeat interval: " + WideToUTF8(interval) + "; using default value"),
            1);
        // Without this the next round's timer check could pass on the timer left by this one.
        CorvaneQELTest::HeartbeatTimer().reset();
    }
}

TEST(MainObjectAnalyticsTest, HeartbeatFromAnotherTimerIsReportedAndSent)
{
    const std::unique_ptr<Timers::Timer> other =
        Timers::CreateOneShotTimer(Base::TimeDelta::FromSeconds(60), [](Timers::Timer*) {});
    TestSupport::AssertRecorder asserts;
    TestSupport::TestLog log;
    // The pointer is not the member timer, so the assertion reports; the call still goes on to the
    // sending step, as the log line shows.
    CorvaneQELTest::SendAnalyticsHeartbeat(other.get());
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_analyticsHeartbeatTimer.get() == timer");
    EXPECT_EQ(asserts.Reports()[0].function, "SendAnalyticsHeartbeat");
    EXPECT_EQ(log.Count("VERBOSE | Not queuing analytics event"), 1);
}

TEST(MainObjectAnalyticsTest, CacheFileInTheDataFolder)
{
    EXPECT_EQ(CorvaneQEL::GetCachePath(),
        Base::FilePath((TestSupport::MainObjectEnvironment::Folder() / "data/Corvane/qel/cache.dat").string()));
    EXPECT_EQ(CorvaneQEL::PathToWideString(Base::FilePath()), L"");
}

}  // namespace
