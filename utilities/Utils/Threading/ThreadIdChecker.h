#pragma once

// Remembers the thread that made it (a copy remembers the same thread) and
// answers whether the caller is on that thread.

#include "Utils/Threading/ThreadId.h"

namespace Threading {

class ThreadIdChecker {
public:
    ThreadIdChecker() : m_threadId(GetCurrentThreadId()) { }
    bool IsOnThread() const { return m_threadId == GetCurrentThreadId(); }

private:
    ThreadId m_threadId;
};

}  // namespace Threading
