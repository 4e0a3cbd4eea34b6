#pragma once

// A timer creation function whose timers fire only when the test says so, so
// that time-outs are tested without waiting. Timers may be destroyed in their
// own callbacks and may outlive this object. Header-only, like
// AssertRecorder, so that it adds no link dependency to test_support.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "Utils/Timers/Timer.h"

namespace TestSupport {

class ManualTimers {
    class Timer;
    using Running = std::vector<Timer*>;

public:
    // Timers made from now on, or none (null) when `fail` is set.
    Timers::CreateTimerFunction Function()
    {
        return [running = m_running, fail = m_fail](Base::TimeDelta delay, Timers::TimerCallback callback) {
            std::unique_ptr<Timers::Timer> timer;
            if (!*fail) {
                timer = std::make_unique<Timer>(running, delay, std::move(callback));
            }
            return timer;
        };
    }
    void SetFailing(bool fail) { *m_fail = fail; }

    std::size_t RunningCount() const { return m_running->size(); }
    // The delays of the running timers, oldest first.
    std::vector<Base::TimeDelta> Delays() const
    {
        std::vector<Base::TimeDelta> delays;
        for (const Timer* timer : *m_running) {
            delays.push_back(timer->m_delay);
        }
        return delays;
    }
    // Fires every timer running now, oldest first; a timer stopped by an
    // earlier callback does not fire.
    void FireAll()
    {
        const std::vector<Timer*> due = *m_running;
        for (Timer* timer : due) {
            if (std::find(m_running->begin(), m_running->end(), timer) != m_running->end()) {
                timer->Fire();
            }
        }
    }

private:
    class Timer : public Timers::Timer {
    public:
        Timer(std::shared_ptr<Running> running, Base::TimeDelta delay, Timers::TimerCallback callback)
            : m_running(std::move(running)), m_delay(delay), m_callback(std::move(callback))
        {
            m_running->push_back(this);
        }
        ~Timer() override { Stop(); }

        bool IsRunning() const override
        {
            return std::find(m_running->begin(), m_running->end(), this) != m_running->end();
        }
        void Stop() override { std::erase(*m_running, this); }
        // One shot: stops, then runs the callback, which may destroy the timer.
        void Fire()
        {
            Stop();
            Timers::TimerCallback callback = m_callback;
            callback(this);
        }

        std::shared_ptr<Running> m_running;
        Base::TimeDelta m_delay;
        Timers::TimerCallback m_callback;
    };

    std::shared_ptr<Running> m_running = std::make_shared<Running>();
    std::shared_ptr<bool> m_fail = std::make_shared<bool>(false);
};

}  // namespace TestSupport
