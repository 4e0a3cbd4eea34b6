/*
 * Drives the clocks with made-up times, counted in milliseconds from a fixed start, so nothing
 * waits and each limit can be tried to the millisecond. The first test runs a table: each case
 * tightens some bounds, plays its events on fresh clocks, and then compares NextCheck and Passed
 * with the time and text it expects. The other two tests call Passed repeatedly along the way,
 * because a low-speed window only gives way to the next one inside that call.
 */
#include "platform/Http/ExchangeClocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Platform {
namespace {

using Milliseconds = std::chrono::milliseconds;

// Away from the clock's epoch, so that a time point left at its default cannot be taken for the
// start.
const ExchangeClocks::TimePoint kStart = ExchangeClocks::TimePoint{} + std::chrono::hours(1);

ExchangeClocks::TimePoint At(int milliseconds)
{
    return kStart + Milliseconds(milliseconds);
}

// The milliseconds from the start to a time.
std::int64_t Offset(ExchangeClocks::TimePoint time)
{
    return std::chrono::duration_cast<Milliseconds>(time - kStart).count();
}

// Bounds that pass only in hours: each case shortens the ones it tries.
ExchangeClocks::Bounds Loose()
{
    // The idle time and the window default to zero and must be set: a zero idle time passes at
    // once, and a zero window would make NextCheck answer the present time while a body is sent.
    // The optional bounds stay empty, and a low speed of 0 bytes a second cannot be missed.
    ExchangeClocks::Bounds bounds;
    bounds.idle = std::chrono::hours(1);
    bounds.lowSpeedWindow = std::chrono::hours(1);
    return bounds;
}

// Each bound, told a few events, passes at its time with its text, not a
// millisecond earlier, and the clocks ask to be checked then.
TEST(ExchangeClocksTest, EachBoundPassesAtItsTimeWithItsText)
{
    struct Case {
        const char* name;
        // Changes the loose bounds in place, before the clocks are made from them.
        std::function<void(ExchangeClocks::Bounds&)> bounds;
        // The events; answers the time of the last.
        std::function<int(ExchangeClocks&)> events;
        int passesAt;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"idle from the last byte", [](auto& b) { b.idle = Milliseconds(500); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(200), 10, 0);
                // The same count again is no new byte, so idle still runs from 200 and passes at
                // 700, not 800.
                c.Moved(At(300), 10, 0);
                return 300;
            },
            700, "no data for 500 ms"},
        {"idle from the last byte the peer took", [](auto& b) { b.idle = Milliseconds(500); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 1000);
                c.Moved(At(300), 0, 100);
                return 300;
            },
            800, "no data for 500 ms"},
        {"idle from the start of a later hop", [](auto& b) { b.idle = Milliseconds(500); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                // No byte has moved, yet the new hop restarts the idle time: 400 + 500 = 900.
                c.HopStarted(At(400), 0);
                return 400;
            },
            900, "no data for 500 ms"},
        {"the given deadline", [](auto& b) { b.deadline = At(300); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(100), 10, 0);
                return 100;
            },
            300, "the exchange's deadline passed"},
        {"one answer time for the hops of a GET", [](auto& b) { b.answer = Milliseconds(1000); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(100), 50, 0);
                // A hop without a body leaves the answer time running from 0, so the limit stays
                // at 1000.
                c.HopStarted(At(400), 0);
                c.Moved(At(600), 50, 0);
                return 600;
            },
            1000, "the exchange's deadline passed"},
        {"the answer time stops while a body is sent and starts when it is taken",
            [](auto& b) { b.answer = Milliseconds(1000); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 100);
                c.Moved(At(5000), 0, 50);
                // The clock stopped at 0 with nothing used; the last byte of the body starts it at
                // 6000, with its whole second left.
                c.Moved(At(6000), 0, 100);
                return 6000;
            },
            7000, "the exchange's deadline passed"},
        {"the answer time starts when the answer begins, the body not taken",
            [](auto& b) { b.answer = Milliseconds(1000); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 1000000);
                // The 100 bytes received exceed the 0 interim ones, which starts the answer time
                // at 200 with most of the body still to send.
                c.Moved(At(200), 100, 10);
                return 200;
            },
            1200, "the exchange's deadline passed"},
        {"the answer time starts with the final answer, not an interim one",
            [](auto& b) { b.answer = Milliseconds(1000); },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 1000000);
                c.Moved(At(200), 25, 10, 25);
                // At 200 all 25 bytes received were interim; now 60 exceed 25, so the answer time
                // starts here and ends at 3000.
                c.Moved(At(2000), 60, 20, 25);
                return 2000;
            },
            3000, "the exchange's deadline passed"},
        {"one answer time for the hops of a POST", [](auto& b) { b.answer = Milliseconds(1000); },
            [](ExchangeClocks& c) {
                for (int hop = 0; hop < 3; ++hop) {
                    // Each new body banks the time run so far, 300 ms a hop. The third hop starts
                    // at 600 with 600 used, which leaves 400 and ends at 1000.
                    c.HopStarted(At(hop * 300), 10);
                    c.Moved(At(hop * 300), 0, 10);
                    c.Moved(At(hop * 300 + 250), 40, 10);
                }
                return 850;
            },
            1000, "the exchange's deadline passed"},
        {"a body sent slowly, counting only the bytes taken",
            [](auto& b) {
                b.answer = Milliseconds(60000);
                b.lowSpeedBytesPerSecond = 1000;
                b.lowSpeedWindow = Milliseconds(1000);
            },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 1000000);
                // One byte short of the 1000 needed. The 5000 received would hide that if they
                // counted, and the answer they begin has 60 seconds, so only the window can pass
                // here.
                c.Moved(At(500), 5000, 999);
                return 500;
            },
            1000, "fewer than 1000 bytes in 1000 ms"},
        {"the window of a body starts with its hop",
            [](auto& b) {
                b.lowSpeedBytesPerSecond = 1000;
                b.lowSpeedWindow = Milliseconds(1000);
            },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(700), 100, 0);
                // The first hop sends no body and is held to no window; this one opens its own at
                // 800, which ends at 1800.
                c.HopStarted(At(800), 5000);
                return 800;
            },
            1800, "fewer than 1000 bytes in 1000 ms"},
        {"a download slow over a window of all its hops",
            [](auto& b) {
                b.lowSpeedThroughout = true;
                b.lowSpeedBytesPerSecond = 1000;
                b.lowSpeedWindow = Milliseconds(1000);
            },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(300), 600, 0);
                // The new hop starts its counts from zero but keeps the window: 600 + 399 = 999
                // bytes by 1000, one too few.
                c.HopStarted(At(400), 0);
                c.Moved(At(600), 399, 0);
                return 600;
            },
            1000, "fewer than 1000 bytes in 1000 ms"},
        {"a download below the floor at the end of the grace period",
            [](auto& b) {
                b.floor = ExchangeClocks::Floor{1000, Milliseconds(2000)};
            },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                // 1500 bytes fall below the floor from 1501 ms on, but nothing is said until the
                // grace period ends at 2000, when 2000 are needed.
                c.Moved(At(100), 1500, 0);
                return 100;
            },
            2000, "fewer than 1000 bytes a second on average in 2000 ms"},
        {"a download falling below the floor after the grace period",
            [](auto& b) {
                b.floor = ExchangeClocks::Floor{1000, Milliseconds(2000)};
            },
            [](ExchangeClocks& c) {
                c.HopStarted(At(0), 0);
                c.Moved(At(100), 2000, 0);
                c.HopStarted(At(1500), 0);
                // 2500 bytes in all: enough at 2000, when the grace period ends, and still at
                // 2500, but not at 2501.
                c.Moved(At(1600), 500, 0);
                return 1600;
            },
            2501, "fewer than 1000 bytes a second on average in 2501 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeClocks::Bounds bounds = Loose();
        c.bounds(bounds);
        ExchangeClocks clocks(bounds, kStart);
        const int last = c.events(clocks);
        // NextCheck never answers a time before the one it is given, so it can name the limit only
        // while that is still ahead.
        if (last < c.passesAt) {
            EXPECT_EQ(Offset(clocks.NextCheck(At(last))), c.passesAt);
            // A millisecond early no window has ended, so this call leaves the clocks as they were
            // for the one at the limit.
            EXPECT_EQ(clocks.Passed(At(c.passesAt - 1)), std::nullopt);
        }
        EXPECT_EQ(clocks.Passed(At(c.passesAt)), c.text);
    }
}

// A window that kept up gives way to the next: a download of 1000 bytes in
// its first window and none after passes at the end of the second.
TEST(ExchangeClocksTest, AWindowThatKeptUpStartsTheNext)
{
    ExchangeClocks::Bounds bounds = Loose();
    bounds.lowSpeedThroughout = true;
    bounds.lowSpeedBytesPerSecond = 1000;
    bounds.lowSpeedWindow = Milliseconds(1000);
    ExchangeClocks clocks(bounds, kStart);
    clocks.HopStarted(At(0), 0);
    clocks.Moved(At(500), 1000, 0);
    // Exactly 1000 bytes is enough. This call closes the first window and opens the second at
    // 1000; without it NextCheck would still go by the first and answer 1000.
    EXPECT_EQ(clocks.Passed(At(1000)), std::nullopt);
    EXPECT_EQ(Offset(clocks.NextCheck(At(1000))), 2000);
    EXPECT_EQ(clocks.Passed(At(1999)), std::nullopt);
    EXPECT_EQ(clocks.Passed(At(2000)), "fewer than 1000 bytes in 1000 ms");
}

// An upload taken at 2000 bytes a second for ten seconds outlasts an answer
// time of one second and a window of one; once it is taken, the window no
// longer holds and the answer has its second.
TEST(ExchangeClocksTest, AnUploadThatKeepsMovingIsCutByNeither)
{
    ExchangeClocks::Bounds bounds = Loose();
    bounds.answer = Milliseconds(1000);
    bounds.lowSpeedBytesPerSecond = 1000;
    bounds.lowSpeedWindow = Milliseconds(1000);
    ExchangeClocks clocks(bounds, kStart);
    clocks.HopStarted(At(0), 20000);
    for (int at = 100; at <= 10000; at += 100) {
        // The count is the whole taken so far, 200 more at each step, so a window of ten steps
        // gets 2000 bytes where 1000 are needed. Moved comes before Passed, so the bytes of a step
        // count in the window that ends at it.
        clocks.Moved(At(at), 0, static_cast<std::uint64_t>(at) * 2);
        ASSERT_EQ(clocks.Passed(At(at)), std::nullopt) << at;
    }
    // The last step took byte 20000, which ended the sending and started the answer time at 10000.
    EXPECT_EQ(Offset(clocks.NextCheck(At(10000))), 11000);
    EXPECT_EQ(clocks.Passed(At(10999)), std::nullopt);
    EXPECT_EQ(clocks.Passed(At(11000)), "the exchange's deadline passed");
}

}  // namespace
}  // namespace Platform
