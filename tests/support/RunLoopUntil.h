#pragma once

// Runs the calling thread's run loop until a condition holds or the time-out
// passes; answers whether the condition held. The condition is checked after
// every closure and every millisecond.

#include <chrono>
#include <functional>

#include "platform/RunLoop/RunLoop.h"

namespace TestSupport {

inline bool RunLoopUntil(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto loop = Platform::RunLoop::Current();
    const auto deadline = Platform::RunLoop::Clock::now() + timeout;
    auto check = [&] {
        if (done() || Platform::RunLoop::Clock::now() >= deadline) {
            loop->Stop();
        }
    };
    auto poll = loop->AddTimer(std::chrono::milliseconds(1), true, check);
    loop->RunUntilIdle();
    if (!done()) {
        loop->Run();
    }
    return done();
}

}  // namespace TestSupport
