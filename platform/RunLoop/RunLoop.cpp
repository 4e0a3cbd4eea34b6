/*
 * Queues closures and timers under one mutex and performs them one at a time on the thread that
 * created the loop. RunLoopBody takes items itself through PerformOne or, when a driver is set,
 * turns the driver, which comes back through TimeUntilReady and PerformReady. The mutex is
 * released around each closure and callback, so these may post, cancel timers or run the loop
 * again.
 */
#include "platform/RunLoop/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

namespace Platform {

struct RunLoopTimer::Entry {
    RunLoop::Closure callback;
    RunLoop::Clock::duration period;
    bool repeating = false;
    // Written under the loop's mutex; read by IsValid without it.
    std::atomic<bool> valid{true};
    // Whether the entry is in the loop's timer map under key.
    bool scheduled = false;
    // Kept after the entry leaves the map, because FireTimer still reads the due time from it.
    RunLoop::TimerKey key;
};

RunLoopTimer::RunLoopTimer(std::weak_ptr<RunLoop> loop, std::shared_ptr<Entry> entry)
    : m_loop(std::move(loop)), m_entry(std::move(entry))
{
}

RunLoopTimer::~RunLoopTimer()
{
    Cancel();
}

bool RunLoopTimer::IsValid() const
{
    return m_entry->valid;
}

void RunLoopTimer::Cancel()
{
    if (std::shared_ptr<RunLoop> loop = m_loop.lock()) {
        loop->CancelTimer(m_entry);
    } else {
        m_entry->valid = false;
    }
}

namespace {

void RequireLoopThread(const RunLoop& loop, const char* operation)
{
    if (!loop.IsOnLoopThread()) {
        throw std::logic_error(std::string("RunLoop::") + operation + " called off the loop's thread");
    }
}

}  // namespace

std::shared_ptr<RunLoop> RunLoop::Current()
{
    thread_local std::shared_ptr<RunLoop> loop(new RunLoop());
    return loop;
}

RunLoop::RunLoop() : m_threadId(std::this_thread::get_id()) { }

RunLoop::~RunLoop()
{
    for (auto& [key, entry] : m_timers) {
        entry->valid = false;
        entry->scheduled = false;
    }
}

bool RunLoop::IsOnLoopThread() const
{
    return std::this_thread::get_id() == m_threadId;
}

void RunLoop::Post(Closure closure)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closures.push_back(std::move(closure));
        WakeUpDriver();
    }
    m_wakeUp.notify_one();
}

void RunLoop::Run()
{
    RequireLoopThread(*this, "Run");
    RunLoopBody(false);
}

void RunLoop::RunUntilIdle()
{
    RequireLoopThread(*this, "RunUntilIdle");
    RunLoopBody(true);
}

void RunLoop::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
        WakeUpDriver();
    }
    m_wakeUp.notify_one();
}

std::unique_ptr<RunLoopTimer> RunLoop::AddTimer(Clock::duration delay, bool repeating, Closure callback)
{
    RequireLoopThread(*this, "AddTimer");
    auto entry = std::make_shared<RunLoopTimer::Entry>();
    entry->callback = std::move(callback);
    entry->repeating = repeating;
    // Applies to the repeats, not to the first firing: a repeating delay of 30 microseconds fires
    // first after 30, then every 100. With a period of zero the timer would always be due, and
    // closures, which PerformOne takes after timers, would never get a turn.
    entry->period = repeating && delay < kMinimumRepeatPeriod ? Clock::duration(kMinimumRepeatPeriod) : delay;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Schedule(entry, Clock::now() + std::max(delay, Clock::duration::zero()));
    }
    return std::unique_ptr<RunLoopTimer>(new RunLoopTimer(weak_from_this(), entry));
}

void RunLoop::RunLoopBody(bool untilIdle)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Clearing the flag here makes one Stop end one Run: a nested Run consumes it and the
        // outer one continues.
        if (m_stopRequested) {
            m_stopRequested = false;
            return;
        }
        if (m_driverException) {
            std::rethrow_exception(std::exchange(m_driverException, nullptr));
        }
        if (m_driver && !untilIdle) {
            // The copy keeps the driver alive while the lock is released, since an item performed
            // inside Iterate may call SetDriver.
            const std::shared_ptr<RunLoopDriver> driver = m_driver;
            lock.unlock();
            driver->Iterate();
            lock.lock();
            continue;
        }
        if (PerformOne(lock)) {
            continue;
        }
        if (untilIdle) {
            return;
        }
        if (m_timers.empty()) {
            m_wakeUp.wait(lock);
        } else {
            m_wakeUp.wait_until(lock, m_timers.begin()->first.first);
        }
    }
}

bool RunLoop::PerformOne(std::unique_lock<std::mutex>& lock)
{
    if (!m_timers.empty() && m_timers.begin()->first.first <= Clock::now()) {
        std::shared_ptr<RunLoopTimer::Entry> entry = m_timers.begin()->second;
        m_timers.erase(m_timers.begin());
        entry->scheduled = false;
        FireTimer(lock, std::move(entry));
        return true;
    }
    if (!m_closures.empty()) {
        // Taken off the queue before it runs, so that a nested Run started by the closure performs
        // the next item and not this one again.
        Closure closure = std::move(m_closures.front());
        m_closures.pop_front();
        lock.unlock();
        try {
            closure();
        } catch (...) {
            // PerformReady stores the exception under this lock, so it must be held again before
            // the exception leaves.
            lock.lock();
            throw;
        }
        lock.lock();
        return true;
    }
    return false;
}

void RunLoop::FireTimer(std::unique_lock<std::mutex>& lock, std::shared_ptr<RunLoopTimer::Entry> entry)
{
    if (!entry->repeating) {
        entry->valid = false;
    }
    const Clock::time_point due = entry->key.first;
    auto rescheduleIfRepeating = [&] {
        if (entry->repeating && entry->valid) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = due + entry->period;
            // With a period of 100 ms and a due time of 1000, a callback that ends at 1030 gives
            // 1100, which keeps the rhythm. One that ends at 1250 has missed 1100, so the next
            // firing is at 1350.
            if (next <= now) {
                next = now + entry->period;
            }
            Schedule(entry, next);
        }
    };
    // The entry stays alive through this reference even when the callback
    // destroys the timer's handle.
    lock.unlock();
    try {
        entry->callback();
    } catch (...) {
        lock.lock();
        rescheduleIfRepeating();
        throw;
    }
    lock.lock();
    rescheduleIfRepeating();
}

void RunLoop::Schedule(const std::shared_ptr<RunLoopTimer::Entry>& entry, Clock::time_point due)
{
    // The sequence number keeps keys unique, so timers with equal due times all fit in the map and
    // fire in the order they were scheduled.
    entry->key = TimerKey(due, m_nextTimerSequence++);
    entry->scheduled = true;
    m_timers.emplace(entry->key, entry);
    WakeUpDriver();
    m_wakeUp.notify_one();
}

// The held lock keeps m_driver from being replaced during the call. WakeUp must not call back into
// methods that lock, since the mutex is not recursive.
void RunLoop::WakeUpDriver()
{
    if (m_driver) {
        m_driver->WakeUp();
    }
}

void RunLoop::SetDriver(std::shared_ptr<RunLoopDriver> driver)
{
    RequireLoopThread(*this, "SetDriver");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_driver = std::move(driver);
}

std::optional<RunLoop::Clock::duration> RunLoop::TimeUntilReady() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_closures.empty()) {
        return Clock::duration::zero();
    }
    if (m_timers.empty()) {
        return std::nullopt;
    }
    return std::max(m_timers.begin()->first.first - Clock::now(), Clock::duration::zero());
}

void RunLoop::PerformReady()
{
    RequireLoopThread(*this, "PerformReady");
    std::unique_lock<std::mutex> lock(m_mutex);
    // A bounded batch, so that the outer loop's own events are not starved
    // by closures that keep posting.
    constexpr int kBatch = 64;
    try {
        for (int performed = 0; performed < kBatch && !m_stopRequested && !m_driverException; ++performed) {
            if (!PerformOne(lock)) {
                return;
            }
        }
    } catch (...) {
        // Kept instead of passed on, because it must not unwind through the outer loop's frames,
        // which are C code with GLib. RunLoopBody rethrows it after Iterate returns.
        m_driverException = std::current_exception();
    }
}

void RunLoop::CancelTimer(const std::shared_ptr<RunLoopTimer::Entry>& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    entry->valid = false;
    // False while the timer's own callback runs, as PerformOne has already removed the entry; the
    // cleared valid flag alone then prevents rescheduling.
    if (entry->scheduled) {
        m_timers.erase(entry->key);
        entry->scheduled = false;
    }
}

}  // namespace Platform
