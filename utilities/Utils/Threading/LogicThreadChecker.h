#pragma once

// Checked thread rules for objects whose header binds them to the logic
// thread. A LogicThreadChecker member is bound to the thread that makes it
// (the program makes such objects on its logic thread; a test, on the thread
// it runs on), and every public method bound to the logic thread begins with
//
//   QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
//
// so a call from another thread is caught, also when it is the first. An
// object made on another thread than the one it serves detaches its checker
// once made (Detach, in its constructor): the next check binds it.
//
// Objects that exist before the logic thread starts check against the
// recorded logic thread (Threading::GetMainThreadID) instead:
//
//   QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
//
// In Debug builds a call from any other thread writes the function, file and
// line to standard error and aborts the process. In Release builds (NDEBUG)
// the checker is empty, the macros do nothing, and a member declared
// [[no_unique_address]] takes no room.
//
// ThreadIdChecker (ThreadIdChecker.h) is the other kind: bound when it is
// made, shared by its copies, and asked through QEL_ASSERT by the classes
// whose design names it; it stays with them.

#include "Utils/Threading/ThreadId.h"

#if defined(NDEBUG)
#define QEL_LOGIC_THREAD_CHECKS 0
#else
#define QEL_LOGIC_THREAD_CHECKS 1
#include <atomic>
#endif

namespace Threading {

inline constexpr bool kLogicThreadChecksEnabled = QEL_LOGIC_THREAD_CHECKS;

class LogicThreadChecker {
public:
#if QEL_LOGIC_THREAD_CHECKS
    // Bound to the calling thread.
    LogicThreadChecker() : m_bound(GetCurrentThreadId()) { }
#else
    LogicThreadChecker() = default;
#endif
    // A copy is a new object, bound to the thread that makes it.
    LogicThreadChecker(const LogicThreadChecker&) : LogicThreadChecker() { }
    LogicThreadChecker& operator=(const LogicThreadChecker&)
    {
        return *this;
    }

#if QEL_LOGIC_THREAD_CHECKS
    // True when the caller is the bound thread; a detached checker binds to
    // the caller first.
    bool CalledOnBoundThread() const
    {
        const ThreadId current = GetCurrentThreadId();
        ThreadId bound = 0;
        return m_bound.compare_exchange_strong(bound, current) || bound == current;
    }
    // Unbinds: the next check binds to its thread.
    void Detach()
    {
        m_bound = 0;
    }

private:
    mutable std::atomic<ThreadId> m_bound;
#else
    bool CalledOnBoundThread() const
    {
        return true;
    }
    void Detach() { }
#endif
};

// Writes "<function> was called off its logic thread (<file>:<line>)" to
// standard error and aborts.
[[noreturn]] void OnLogicThreadViolation(const char* function, const char* file, int line);

}  // namespace Threading

#if QEL_LOGIC_THREAD_CHECKS
#define QEL_DCHECK_CALLED_ON_LOGIC_THREAD(checker)                                                                     \
    do {                                                                                                               \
        if (!(checker).CalledOnBoundThread()) {                                                                        \
            ::Threading::OnLogicThreadViolation(__PRETTY_FUNCTION__, __FILE__, __LINE__);                              \
        }                                                                                                              \
    } while (false)
#define QEL_DCHECK_ON_RECORDED_LOGIC_THREAD()                                                                          \
    do {                                                                                                               \
        if (::Threading::GetCurrentThreadId() != ::Threading::GetMainThreadID()) {                                     \
            ::Threading::OnLogicThreadViolation(__PRETTY_FUNCTION__, __FILE__, __LINE__);                              \
        }                                                                                                              \
    } while (false)
#else
#define QEL_DCHECK_CALLED_ON_LOGIC_THREAD(checker) static_cast<void>(checker)
#define QEL_DCHECK_ON_RECORDED_LOGIC_THREAD() static_cast<void>(0)
#endif
