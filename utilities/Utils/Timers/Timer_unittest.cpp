/*
 * Exercises timers on the test thread's run loop, where a callback can fire only while a test
 * turns the loop. Several tests sleep past a due time and then drain the loop, so that an unwanted
 * tick would show in the fired count. Lookups in the timers context use the timer's address as id,
 * and the last test shuts that context down to see what becomes of timers still running.
 */
#include "Utils/Timers/Timer.h"

#include <gtest/gtest.h>

#include <thread>

#include "AssertRecorder.h"
#include "RunLoopUntil.h"
#include "Service/DependencyManager.h"
#include "TestLog.h"
#include "Utils/Timers/TimersContext.h"

namespace Timers {
namespace {

using namespace std::chrono_literals;

std::uint64_t IdOf(const std::unique_ptr<Timer>& timer)
{
    // Repeats how TimerMac derives its id, so that a test can look its timer up in the context.
    return reinterpret_cast<std::uintptr_t>(timer.get());
}

class TimerTest : public ::testing::Test {
protected:
    void TearDown() override { TimersContextFactory::GetInstance()->SetEmptyTestingFactory(); }

    TimersContext* Context() { return TimersContextFactory::GetForContext(); }
};

TEST_F(TimerTest, OneShotFiresOnceOnItsLoopAndStaysListedUntilDestroyed)
{
    int fired = 0;
    Timer* firedTimer = nullptr;
    auto timer = CreateOneShotTimer(Base::TimeDelta(), [&](Timer* t) {
        ++fired;
        firedTimer = t;
    });
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->IsRunning());
    // A zero delay is due at once, yet the callback still waits for the loop to run.
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return fired > 0; }));
    Platform::RunLoop::Current()->RunUntilIdle();

    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedTimer, timer.get());
    EXPECT_FALSE(timer->IsRunning());
    // Firing ends the timer but does not unlist it; only Stop or destruction does that.
    EXPECT_EQ(Context()->GetRunningTimer(IdOf(timer)), timer.get());

    TestSupport::AssertRecorder asserts;
    // Taken before the reset, after which the pointer is null and the id could no longer be
    // derived.
    const std::uint64_t id = IdOf(timer);
    timer.reset();
    // Called for its report alone: the id is no longer listed.
    Context()->GetRunningTimer(id);
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_runningTimers.count(id) == 1");
}

TEST_F(TimerTest, RepeatingFiresEveryPeriodUntilStopped)
{
    int fired = 0;
    auto timer = g_create_repeating_timer(Base::TimeDelta::FromMilliseconds(5), [&](Timer*) { ++fired; });
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return fired >= 3; }));
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    // A second Stop finds no loop timer and returns at once.
    timer->Stop();
    const int firedWhenStopped = fired;
    // Covers three periods of 5 ms, so a timer that was still alive would be due when the loop is
    // drained.
    std::this_thread::sleep_for(15ms);
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(fired, firedWhenStopped);
}

TEST_F(TimerTest, TimerDestroyedInsideItsOwnCallback)
{
    TestSupport::AssertRecorder asserts;
    int fired = 0;
    // Declared ahead of the assignment so that the callback can capture the variable and reset it.
    std::unique_ptr<Timer> timer;
    timer = CreateRepeatingTimer(Base::TimeDelta::FromMilliseconds(1), [&](Timer*) {
        ++fired;
        timer.reset();
    });
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return timer == nullptr; }));
    // Several 1 ms periods pass, so a repeating timer that outlived its owner would raise fired
    // above 1.
    std::this_thread::sleep_for(5ms);
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(TimerTest, ThrowingCallbackIsLoggedAndTheTimerGoesOn)
{
    TestSupport::TestLog log;
    int fired = 0;
    auto timer = CreateRepeatingTimer(Base::TimeDelta::FromMilliseconds(1), [&](Timer*) {
        // Only the first tick throws; reaching the second shows that the exception did not end the
        // timer.
        if (++fired == 1) {
            throw std::runtime_error("tick failed");
        }
    });
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return fired >= 2; }));
    EXPECT_NE(log.Contents().find("| ERROR | TIMERS | Timer callback failed with an exception: tick failed"),
        std::string::npos);
}

TEST_F(TimerTest, ExtremeDelaysNeitherFireEarlyNorOverflow)
{
    int fired = 0;
    auto never = CreateOneShotTimer(Base::TimeDelta::Max(), [&](Timer*) { ++fired; });
    auto negative = CreateOneShotTimer(Base::TimeDelta::Min(), [&](Timer*) { ++fired; });
    auto belowOneMs = CreateOneShotTimer(Base::TimeDelta::FromMicroseconds(999), [&](Timer*) { ++fired; });
    // Min is clamped to 0 and 999 microseconds truncate to 0, so these two fire at once, while Max
    // becomes an interval of 100 years and stays pending.
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return fired == 2; }));
    std::this_thread::sleep_for(5ms);
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(never->IsRunning());
}

TEST_F(TimerTest, TimerOfAThreadThatNeverRunsItsLoopIsListedButNeverFires)
{
    bool fired = false;
    std::thread([&] {
        auto timer = CreateOneShotTimer(Base::TimeDelta(), [&](Timer*) { fired = true; });
        // The timer is long due by now, but this thread never turns its loop, so it must still
        // count as running.
        std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(timer->IsRunning());
        EXPECT_EQ(Context()->GetRunningTimer(IdOf(timer)), timer.get());
    }).join();
    EXPECT_FALSE(fired);
}

// The timers context is built with the other context services and, at
// teardown, stops the timers still running before any service is destroyed.
TEST_F(TimerTest, ContextTeardownStopsLateTimersInIdOrder)
{
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    DependencyManager* manager = DependencyManager::GetInstance();
    TimersContextFactory::GetInstance();
    manager->CreateContextServices(false);
    ASSERT_TRUE(TimersContextFactory::GetInstance()->HasService());

    bool fired = false;
    // A minute is far longer than the test takes, so both timers are still waiting when the
    // context shuts down.
    auto first = CreateOneShotTimer(Base::TimeDelta::FromSeconds(60), [&](Timer*) { fired = true; });
    auto second = CreateRepeatingTimer(Base::TimeDelta::FromSeconds(60), [&](Timer*) { fired = true; });
    TimersContext* context = Context();
    context->Shutdown();

    EXPECT_FALSE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(context->GetTimerContextState(), TimerContextState::AfterShutdown);
    // Timers are stopped in the order of their ids, which are addresses and need not follow the
    // order of creation, so the expected messages are sorted the same way.
    const std::uint64_t low = std::min(IdOf(first), IdOf(second));
    const std::uint64_t high = std::max(IdOf(first), IdOf(second));
    std::vector<std::string> expected = {"TIMERS | [" + std::to_string(low) + "] Late timer stopped",
        "TIMERS | [" + std::to_string(high) + "] Late timer stopped"};
    EXPECT_EQ(log.Messages(), expected);
    EXPECT_TRUE(asserts.Reports().empty());

    // A repeated Shutdown files a report but stops nothing more, so the log keeps its two
    // messages.
    context->Shutdown();
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "m_timerContextState == TimerContextState::BeforeShutdown");
    EXPECT_EQ(log.Messages().size(), 2u);

    first.reset();
    second.reset();
    // Drops the report from the repeated Shutdown, so that the count below covers the teardown
    // alone.
    asserts.Clear();
    manager->DestroyContextServices();
    EXPECT_FALSE(TimersContextFactory::GetInstance()->HasService());
    // The second Shutdown ran during teardown again and reported once more.
    EXPECT_EQ(asserts.Reports().size(), 1u);
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace Timers
