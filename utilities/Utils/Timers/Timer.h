#pragma once

// Timers on the run loop of the thread that makes them (in the program the
// logic thread). A timer starts when it is made, fires its callback only
// while that thread runs its loop, and stops when it is stopped or destroyed;
// it may be destroyed inside its own callback. Every running timer is listed
// in the timers context, which stops the late ones at shutdown.
//
// Components that make timers take a CreateTimerFunction, so that a test can
// give them its own:
//
//   MessageRouter router(Timers::g_create_one_shot_timer);

#include <functional>
#include <memory>

#include "Utils/Base/Time.h"

namespace Timers {

class Timer {
public:
    virtual ~Timer() = default;
    virtual bool IsRunning() const = 0;
    virtual void Stop() = 0;
};

using TimerCallback = std::function<void(Timer*)>;
using CreateTimerFunction = std::function<std::unique_ptr<Timer>(Base::TimeDelta delay, TimerCallback callback)>;

// A timer that fires once after the delay (zero or less: on the next pass of
// the loop); null when it could not be started.
std::unique_ptr<Timer> CreateOneShotTimer(Base::TimeDelta delay, TimerCallback callback);
// A timer that fires every delay.
std::unique_ptr<Timer> CreateRepeatingTimer(Base::TimeDelta delay, TimerCallback callback);

inline const CreateTimerFunction g_create_one_shot_timer = CreateOneShotTimer;
inline const CreateTimerFunction g_create_repeating_timer = CreateRepeatingTimer;

}  // namespace Timers
