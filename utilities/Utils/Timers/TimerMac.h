#pragma once

// A timer on the calling thread's run loop, listed in the timers context
// from a successful Start until Stop or destruction. Intervals are whole
// milliseconds (the delay truncated toward zero).

#include <memory>

#include "Utils/Timers/Timer.h"

namespace Platform {
class RunLoopTimer;
}

namespace Timers {

class TimerMac : public Timer {
public:
    TimerMac();
    ~TimerMac() override;

    TimerMac(const TimerMac&) = delete;
    TimerMac& operator=(const TimerMac&) = delete;

    bool Start(Base::TimeDelta delay, bool repeat, TimerCallback callback);
    bool IsRunning() const override;
    void Stop() override;

private:
    std::uint64_t Id() const;

    std::unique_ptr<Platform::RunLoopTimer> m_timer;
};

}  // namespace Timers
