#pragma once

// The run loop of one thread: closures posted from any thread and timers
// made on the loop, performed one at a time on the thread that runs it.
//
// Guarantees:
// - Every thread has at most one loop (RunLoop::Current); other threads keep a
//   shared reference to post to it, which stays safe after the thread ended
//   (the closures are then never performed).
// - Closures are performed in the order in which they were posted, across all
//   posting threads; posting never waits for the loop.
// - Closures and timers are performed only inside Run or RunUntilIdle on the
//   loop's thread. Run may be called again from inside a closure or a timer
//   callback (nested); the inner Run performs the next items.
// - Stop ends the innermost Run (or RunUntilIdle) after the item in progress;
//   it may be called from any thread. A Stop made while no Run is active is
//   kept and ends the next Run at once.
// - A timer fires no earlier than its due time. A repeating timer fires again
//   one period after the previous due time (missed periods are skipped). A
//   timer never fires after Cancel returned or its handle was destroyed, and
//   its handle may be destroyed inside its own callback.
// - A closure or callback that throws ends the Run that performed it with the
//   exception; the loop stays usable.
// - With a driver (SetDriver), the thread has still one loop: Run turns the
//   driver's outer loop, which performs this loop's items among its own
//   events, and never waits by itself.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace Platform {

class RunLoop;

// An outer event loop that performs a RunLoop's items on the loop's thread,
// such as the desktop's event loop on the UI thread.
class RunLoopDriver {
public:
    virtual ~RunLoopDriver() = default;
    // Any thread: the loop has a new item, an earlier timer or a Stop, so
    // the outer loop must look at it again (RunLoop::TimeUntilReady).
    virtual void WakeUp() = 0;
    // The loop's thread: performs what the outer loop has ready, after
    // waiting for something when nothing is.
    virtual void Iterate() = 0;
};

// The owner's handle of one timer. Destroying it cancels the timer.
class RunLoopTimer {
public:
    ~RunLoopTimer();

    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

    // True until the timer is cancelled, and for a one-shot timer until it
    // has fired (it is false already while its callback runs).
    bool IsValid() const;
    // Stops the timer; does nothing when it is no longer valid. May be called
    // from any thread; a callback already running on the loop's thread is not
    // interrupted.
    void Cancel();

private:
    friend class RunLoop;
    struct Entry;
    RunLoopTimer(std::weak_ptr<RunLoop> loop, std::shared_ptr<Entry> entry);

    std::weak_ptr<RunLoop> m_loop;
    std::shared_ptr<Entry> m_entry;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Closure = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // Periods of repeating timers below this are raised to it.
    static constexpr std::chrono::microseconds kMinimumRepeatPeriod{100};

    // The calling thread's loop, made on first use.
    static std::shared_ptr<RunLoop> Current();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    // Queues a closure; any thread.
    void Post(Closure closure);

    // Performs closures and timers until Stop. Loop's thread only.
    void Run();
    // Performs closures and due timers until none is ready, then returns
    // (or earlier on Stop). Loop's thread only. Meant for tests.
    void RunUntilIdle();
    // Ends the innermost Run; any thread.
    void Stop();

    // Schedules a callback after the delay (zero or less: on the next pass),
    // then every period when repeating. The loop's thread only.
    std::unique_ptr<RunLoopTimer> AddTimer(Clock::duration delay, bool repeating, Closure callback);

    bool IsOnLoopThread() const;

    // Hands the loop to an outer event loop; the loop's thread only. From now
    // on Run turns the driver, which calls TimeUntilReady and PerformReady.
    void SetDriver(std::shared_ptr<RunLoopDriver> driver);
    // For the driver: zero when an item or a Stop is ready now, the time to
    // the next timer, or no value when nothing is scheduled. Any thread.
    std::optional<Clock::duration> TimeUntilReady() const;
    // For the driver, on the loop's thread: performs the items ready now,
    // ending early on Stop. An exception of an item is kept for the Run
    // that turns the driver.
    void PerformReady();

private:
    friend class RunLoopTimer;
    using TimerKey = std::pair<Clock::time_point, std::uint64_t>;

    RunLoop();

    void RunLoopBody(bool untilIdle);
    // Performs one ready item; false when none is ready. Called with the
    // lock held, returns with it held.
    bool PerformOne(std::unique_lock<std::mutex>& lock);
    void FireTimer(std::unique_lock<std::mutex>& lock, std::shared_ptr<RunLoopTimer::Entry> entry);
    void Schedule(const std::shared_ptr<RunLoopTimer::Entry>& entry, Clock::time_point due);
    void CancelTimer(const std::shared_ptr<RunLoopTimer::Entry>& entry);
    // Called with the lock held.
    void WakeUpDriver();

    const std::thread::id m_threadId;
    // Guards the closures, the timers, the stop request and the driver's state below.
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::deque<Closure> m_closures;
    std::map<TimerKey, std::shared_ptr<RunLoopTimer::Entry>> m_timers;
    std::uint64_t m_nextTimerSequence = 0;
    bool m_stopRequested = false;
    std::shared_ptr<RunLoopDriver> m_driver;
    std::exception_ptr m_driverException;
};

}  // namespace Platform
