/*
 * Hands out thread ids from a process-wide counter and keeps the id of the recorded main thread,
 * where 0 stands for none.
 */
#include "Utils/Threading/ThreadId.h"

#include <atomic>

#include "Utils/Assert/QelAsserts.h"

namespace Threading {

namespace {

std::atomic<ThreadId> g_next_thread_id{1};
std::atomic<ThreadId> g_main_thread_id{0};

}  // namespace

ThreadId GetCurrentThreadId()
{
    // Drawn on a thread's first call and kept until it ends; counting starts at 1, which keeps 0
    // free.
    thread_local const ThreadId id = g_next_thread_id.fetch_add(1);
    return id;
}

void SetMainThreadId(ThreadId id)
{
    QEL_ASSERT(!g_main_thread_id);
    g_main_thread_id = id;
}

ThreadId GetMainThreadID()
{
    const ThreadId id = g_main_thread_id;
    QEL_ASSERT_REPORT_IF_FALSE(id, "g_main_thread_id", "Assertion failure");
    return id;
}

void ResetMainThreadIdForTesting()
{
    QEL_ASSERT_REPORT_IF_FALSE(g_main_thread_id, "g_main_thread_id", "Assertion failure");
    g_main_thread_id = 0;
}

}  // namespace Threading
