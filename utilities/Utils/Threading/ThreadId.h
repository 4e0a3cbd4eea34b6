#pragma once

// Identity of threads. Every thread has a non-zero id of its own, never
// reused within the process. The program records its logic thread as the
// main thread first thing on that thread; components bound to it check
//
//   QEL_ASSERT(Threading::GetCurrentThreadId() == Threading::GetMainThreadID());

#include <cstdint>

namespace Threading {

using ThreadId = std::uint64_t;

ThreadId GetCurrentThreadId();

// Records the main thread; a second call is reported and replaces the id.
void SetMainThreadId(ThreadId id);
// The recorded main thread; 0 (after a report) when none is recorded.
ThreadId GetMainThreadID();
void ResetMainThreadIdForTesting();

}  // namespace Threading
