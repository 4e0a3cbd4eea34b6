#pragma once

// Makes the calling thread the logic thread ("main thread" of
// Threading::GetMainThreadID) for the life of the object, as the program's
// start-up does, and forgets it again when it goes. Header-only, like
// AssertRecorder.

#include "Utils/Threading/ThreadId.h"

namespace TestSupport {

class ScopedMainThread {
public:
    ScopedMainThread() { Threading::SetMainThreadId(Threading::GetCurrentThreadId()); }
    ~ScopedMainThread() { Threading::ResetMainThreadIdForTesting(); }

    ScopedMainThread(const ScopedMainThread&) = delete;
    ScopedMainThread& operator=(const ScopedMainThread&) = delete;
};

}  // namespace TestSupport
