/*
 * Runs one-shot and repeating timers on the calling thread's run loop. The factory functions make
 * a TimerMac, start it, and return null when the loop's timer is not valid afterwards. A started
 * timer is listed in the timers context with its own address as id, and leaves the list in Stop,
 * which the destructor calls too. A one-shot that has fired therefore stays listed until it is
 * stopped or destroyed.
 */
#include "Utils/Timers/TimerMac.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Threading/RunCatchingExceptions.h"
#include "Utils/Timers/TimersContext.h"
#include "platform/RunLoop/RunLoop.h"

namespace Timers {

namespace {

// Longer intervals are indistinguishable from never within a run and would
// overflow the loop's clock.
constexpr std::int64_t kLongestIntervalMs = std::int64_t{100} * 365 * 24 * 60 * 60 * 1000;

std::int64_t IntervalMilliseconds(Base::TimeDelta delay)
{
    // The extreme deltas become the ends of the integer range, which LoopInterval then clamps: Max
    // to kLongestIntervalMs, Min to 0.
    if (delay == Base::TimeDelta::Max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (delay == Base::TimeDelta::Min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // Integer division drops the fraction: 1999 microseconds give 1 ms, and 999 give 0, which
    // fires on the next pass of the loop.
    return delay.InMicroseconds() / 1000;
}

Platform::RunLoop::Clock::duration LoopInterval(Base::TimeDelta delay)
{
    const std::int64_t ms = std::clamp<std::int64_t>(IntervalMilliseconds(delay), 0, kLongestIntervalMs);
    return std::chrono::milliseconds(ms);
}

}  // namespace

TimerMac::TimerMac()
{
    QEL_ASSERT(TimersContextFactory::GetForContext()->GetTimerContextState() == TimerContextState::BeforeShutdown);
}

TimerMac::~TimerMac()
{
    Stop();
}

std::uint64_t TimerMac::Id() const
{
    return reinterpret_cast<std::uintptr_t>(this);
}

bool TimerMac::Start(Base::TimeDelta delay, bool repeat, TimerCallback callback)
{
    auto fire = [this, callback = std::move(callback)] {
        // Nothing of this timer is touched after the callback: it may have
        // destroyed the timer.
        Threading::RunCatchingExceptions("TIMERS", "Timer callback", [&] { callback(this); });
    };
    m_timer = Platform::RunLoop::Current()->AddTimer(LoopInterval(delay), repeat, std::move(fire));
    if (!IsRunning()) {
        return false;
    }
    TimersContextFactory::GetForContext()->RegisterRunningTimer(Id(), this);
    return true;
}

bool TimerMac::IsRunning() const
{
    return m_timer && m_timer->IsValid();
}

void TimerMac::Stop()
{
    // Null before Start and after an earlier Stop, so stopping twice, or destroying a stopped
    // timer, does not unregister the id again.
    if (!m_timer) {
        return;
    }
    TimersContextFactory::GetForContext()->UnregisterRunningTimer(Id());
    m_timer->Cancel();
    m_timer.reset();
}

std::unique_ptr<Timer> CreateOneShotTimer(Base::TimeDelta delay, TimerCallback callback)
{
    auto timer = std::make_unique<TimerMac>();
    if (!timer->Start(delay, false, std::move(callback))) {
        return nullptr;
    }
    return timer;
}

std::unique_ptr<Timer> CreateRepeatingTimer(Base::TimeDelta delay, TimerCallback callback)
{
    auto timer = std::make_unique<TimerMac>();
    if (!timer->Start(delay, true, std::move(callback))) {
        return nullptr;
    }
    return timer;
}

}  // namespace Timers
