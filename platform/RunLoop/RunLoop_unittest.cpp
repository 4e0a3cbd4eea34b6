/*
 * Drives a run loop through its public calls: closures and stops may come from any thread, while
 * timers are added on the loop's own thread, where Run or RunUntilIdle performs the work. The
 * closures record what happened in locals of the test, which are checked once the loop has
 * returned. Where Run waits on timers or on another thread, a guard timer from StopAfter bounds
 * the wait.
 */
#include "platform/RunLoop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
namespace {

using namespace std::chrono_literals;

// Ends the calling thread's Run after the delay, so a broken test fails
// instead of hanging.
std::unique_ptr<RunLoopTimer> StopAfter(RunLoop& loop, RunLoop::Clock::duration delay)
{
    // The caller has to keep the returned timer, because destroying it cancels the guard. The
    // callback holds the loop by reference, so the loop must outlive the timer; callers declare
    // the guard after their loop pointer, so the guard is destroyed first.
    return loop.AddTimer(delay, false, [&loop] { loop.Stop(); });
}

TEST(RunLoopTest, PostedClosuresRunInOrderOnlyInsideTheLoop)
{
    auto loop = RunLoop::Current();
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        // The number is captured by value, so each closure keeps its own even though i has moved
        // on by the time the loop runs.
        loop->Post([&order, i] { order.push_back(i); });
    }
    // Post only queues, even when called on the loop's own thread.
    EXPECT_TRUE(order.empty());
    loop->RunUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunLoopTest, EachThreadHasItsOwnLoop)
{
    auto here = RunLoop::Current();
    std::shared_ptr<RunLoop> there;
    // Joining in the same statement means the pointer is written before it is read below. The
    // shared pointer keeps the loop object alive after its thread has ended.
    std::thread([&there] { there = RunLoop::Current(); }).join();
    EXPECT_NE(here, there);
    EXPECT_EQ(here, RunLoop::Current());
    EXPECT_TRUE(here->IsOnLoopThread());
    EXPECT_FALSE(there->IsOnLoopThread());
    // The thread has ended: posting stays safe, the closure just never runs.
    there->Post([] { FAIL() << "performed on a loop whose thread has ended"; });
}

TEST(RunLoopTest, ClosurePostedFromInsideAClosureRunsAfterTheQueuedOnes)
{
    auto loop = RunLoop::Current();
    std::vector<std::string> order;
    loop->Post([&] {
        order.push_back("a");
        // "b" is already queued when this runs, so "c" lands behind it. RunUntilIdle must also
        // perform work queued during the call, or "c" would be missing from the result.
        loop->Post([&] { order.push_back("c"); });
    });
    loop->Post([&] { order.push_back("b"); });
    loop->RunUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RunLoopTest, StopFromAnotherThreadEndsRun)
{
    auto loop = RunLoop::Current();
    std::thread stopper([loop] {
        std::this_thread::sleep_for(20ms);
        loop->Stop();
    });
    // If the stop from the other thread were lost, the guard would end Run after 10 seconds and
    // the 5 second limit below would fail.
    auto guard = StopAfter(*loop, 10s);
    const auto start = RunLoop::Clock::now();
    loop->Run();
    stopper.join();
    EXPECT_LT(RunLoop::Clock::now() - start, 5s);
}

TEST(RunLoopTest, StopBeforeRunIsKeptForTheNextRun)
{
    auto loop = RunLoop::Current();
    bool ran = false;
    // With no Run active the stop is remembered: the next Run returns before performing the queued
    // closure. The closure stays queued, and RunUntilIdle performs it afterwards.
    loop->Stop();
    loop->Post([&ran] { ran = true; });
    loop->Run();
    EXPECT_FALSE(ran);
    loop->RunUntilIdle();
    EXPECT_TRUE(ran);
}

TEST(RunLoopTest, NestedRunPerformsLaterItemsAndStopEndsTheInnermost)
{
    auto loop = RunLoop::Current();
    std::vector<std::string> order;
    loop->Post([&] {
        order.push_back("outer begins");
        // The inner Run takes the second closure, whose Stop ends only this inner call. The first
        // closure then resumes before the third one is performed by the outer Run, which the third
        // closure's Stop ends.
        loop->Run();
        order.push_back("outer resumes");
    });
    loop->Post([&] {
        order.push_back("inner item");
        loop->Stop();
    });
    loop->Post([&] {
        order.push_back("last");
        loop->Stop();
    });
    auto guard = StopAfter(*loop, 10s);
    loop->Run();
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner item", "outer resumes", "last"}));
}

TEST(RunLoopTest, ThrowingClosureEndsRunAndTheLoopStaysUsable)
{
    auto loop = RunLoop::Current();
    bool later = false;
    loop->Post([] { throw std::runtime_error("bad closure"); });
    loop->Post([&later] { later = true; });
    // The exception passes out through RunUntilIdle. The closure that threw is used up, while the
    // one behind it stays queued for the next call.
    EXPECT_THROW(loop->RunUntilIdle(), std::runtime_error);
    EXPECT_FALSE(later);
    loop->RunUntilIdle();
    EXPECT_TRUE(later);
}

TEST(RunLoopTest, LoopThreadOnlyOperationsRefuseOtherThreads)
{
    auto loop = RunLoop::Current();
    // Running the loop and adding timers are refused with an exception on the calling thread,
    // unlike Post and Stop, which other tests call from foreign threads.
    std::thread([loop] {
        EXPECT_THROW(loop->Run(), std::logic_error);
        EXPECT_THROW(loop->RunUntilIdle(), std::logic_error);
        EXPECT_THROW(loop->AddTimer(0ms, false, [] {}), std::logic_error);
    }).join();
}

TEST(RunLoopTimerTest, OneShotFiresOnceAndIsThenInvalid)
{
    auto loop = RunLoop::Current();
    int fired = 0;
    // Declared before the assignment so that the callback can refer to it. This works because
    // AddTimer never fires the timer itself, even with a zero delay.
    std::unique_ptr<RunLoopTimer> timer;
    timer = loop->AddTimer(0ms, false, [&] {
        ++fired;
        // A one-shot timer turns invalid before its callback runs, not after it returns.
        EXPECT_FALSE(timer->IsValid());
    });
    EXPECT_TRUE(timer->IsValid());
    EXPECT_EQ(fired, 0);
    loop->RunUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->IsValid());
    loop->RunUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST(RunLoopTimerTest, FiresNoEarlierThanDueAndInDueOrder)
{
    auto loop = RunLoop::Current();
    std::vector<std::string> order;
    const auto start = RunLoop::Clock::now();
    RunLoop::Clock::duration firstAfter{};
    // The later timer is added first, so the expected order can only come from the due times. The
    // start is taken before either timer is added, so the time measured from it cannot be shorter
    // than the 30ms delay.
    auto late = loop->AddTimer(60ms, false, [&] {
        order.push_back("60ms");
        loop->Stop();
    });
    auto early = loop->AddTimer(30ms, false, [&] {
        firstAfter = RunLoop::Clock::now() - start;
        order.push_back("30ms");
    });
    auto guard = StopAfter(*loop, 10s);
    loop->Run();
    EXPECT_EQ(order, (std::vector<std::string>{"30ms", "60ms"}));
    EXPECT_GE(firstAfter, 30ms);
}

TEST(RunLoopTimerTest, RepeatingFiresUntilCancelled)
{
    auto loop = RunLoop::Current();
    int fired = 0;
    std::unique_ptr<RunLoopTimer> timer = loop->AddTimer(5ms, true, [&] {
        if (++fired == 3) {
            timer->Cancel();
            // The stop is posted rather than called here, so the loop takes another step after the
            // cancel before Run ends.
            loop->Post([&] { loop->Stop(); });
        }
    });
    auto guard = StopAfter(*loop, 10s);
    loop->Run();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->IsValid());
    // Cancelling a timer that is already cancelled must do nothing.
    timer->Cancel();
}

TEST(RunLoopTimerTest, TimerDestroyedInsideItsOwnCallback)
{
    auto loop = RunLoop::Current();
    int fired = 0;
    std::unique_ptr<RunLoopTimer> timer;
    timer = loop->AddTimer(1ms, true, [&] {
        ++fired;
        // This destroys the timer while its callback is running. The next line still reads the
        // captured loop, so the callable has to stay alive until it returns.
        timer.reset();
        loop->Stop();
    });
    auto guard = StopAfter(*loop, 10s);
    loop->Run();
    EXPECT_EQ(timer, nullptr);
    // Five periods of the 1ms timer pass here, so a repeat that survived the destruction would
    // raise the count above 1.
    std::this_thread::sleep_for(5ms);
    loop->RunUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST(RunLoopTimerTest, CancelledOrDestroyedTimerNeverFires)
{
    auto loop = RunLoop::Current();
    bool fired = false;
    auto cancelled = loop->AddTimer(0ms, false, [&] { fired = true; });
    cancelled->Cancel();
    loop->AddTimer(0ms, false, [&] { fired = true; }).reset();
    // The third timer is cancelled from another thread; the shared pointer lets that thread's
    // closure hold the move-only timer pointer. It is due only after 20ms, hence the 30ms sleep
    // and the second RunUntilIdle below.
    auto stopped = std::make_shared<std::unique_ptr<RunLoopTimer>>(loop->AddTimer(20ms, false, [&] { fired = true; }));
    std::thread([stopped] { (*stopped)->Cancel(); }).join();
    loop->RunUntilIdle();
    std::this_thread::sleep_for(30ms);
    loop->RunUntilIdle();
    EXPECT_FALSE(fired);
}

TEST(RunLoopTimerTest, TimerOfAThreadThatNeverRunsItsLoopNeverFires)
{
    std::atomic<bool> fired = false;
    std::thread([&fired] {
        auto timer = RunLoop::Current()->AddTimer(0ms, false, [&fired] { fired = true; });
        std::this_thread::sleep_for(10ms);
        // The timer is overdue by now, but sleeping does not run the loop, so it has neither fired
        // nor become invalid.
        EXPECT_TRUE(timer->IsValid());
    }).join();
    EXPECT_FALSE(fired);
}

// Many threads post thousands of closures while timers fire on the loop:
// every closure runs exactly once, each thread's closures in its own order,
// and the timers keep firing.
TEST(RunLoopStressTest, ManyPostersWhileTimersFire)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 4000;
    auto loop = RunLoop::Current();

    // These plain variables need no lock: the posting threads only capture references to them, and
    // the closures that touch them are performed on this thread.
    std::vector<int> nextExpected(kThreads, 0);
    int performed = 0;
    bool outOfOrder = false;
    int repeatingFired = 0;
    int oneShotsFired = 0;

    auto repeating = loop->AddTimer(1ms, true, [&] { ++repeatingFired; });
    std::vector<std::unique_ptr<RunLoopTimer>> oneShots;
    std::unique_ptr<RunLoopTimer> selfDestroying;
    selfDestroying = loop->AddTimer(2ms, true, [&] { selfDestroying.reset(); });

    std::atomic<bool> go = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            // The posters wait for the flag so that they begin posting together rather than one
            // after another.
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kPerThread; ++i) {
                loop->Post([&, t, i] {
                    // A lost, repeated or swapped closure of thread t shows up here as a number
                    // other than the expected one.
                    if (nextExpected[t] != i) {
                        outOfOrder = true;
                    }
                    nextExpected[t] = i + 1;
                    // This holds for i = 0, 500, ..., 3500, so 8 times per thread and 64 times in
                    // all. AddTimer is allowed because the closure runs on the loop's thread, and
                    // the vector keeps the timers alive until they fire.
                    if (i % 500 == 0) {
                        oneShots.push_back(loop->AddTimer(0ms, false, [&] { ++oneShotsFired; }));
                    }
                    if (++performed == kThreads * kPerThread) {
                        loop->Stop();
                    }
                });
                // Four short pauses per thread spread the posting out, giving the 1ms timer time
                // to fire in between.
                if (i % 1000 == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    go = true;
    auto guard = StopAfter(*loop, 60s);
    loop->Run();
    for (std::thread& poster : posters) {
        poster.join();
    }
    // One-shot timers added just before the stop may still be waiting, so they are fired here
    // before being counted.
    loop->RunUntilIdle();

    EXPECT_EQ(performed, kThreads * kPerThread);
    EXPECT_FALSE(outOfOrder);
    EXPECT_GT(repeatingFired, 0);
    EXPECT_EQ(oneShotsFired, kThreads * (kPerThread / 500));
    EXPECT_EQ(selfDestroying, nullptr);
}

}  // namespace
}  // namespace Platform
