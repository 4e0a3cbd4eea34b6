#include "Utils/Threading/LogicThreadChecker.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "LogicThreadDeath.h"
#include "ScopedMainThread.h"

namespace Threading {
namespace {

bool CheckedOnNewThread(const LogicThreadChecker& checker)
{
    bool result = true;
    std::thread([&] { result = checker.CalledOnBoundThread(); }).join();
    return result;
}

TEST(LogicThreadCheckerTest, BindsToTheThreadThatMadeItUntilDetached)
{
    if (!kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // A check from another thread is refused, also when it is the first.
    LogicThreadChecker boundHere;
    EXPECT_FALSE(CheckedOnNewThread(boundHere));
    EXPECT_TRUE(boundHere.CalledOnBoundThread());
    EXPECT_FALSE(CheckedOnNewThread(boundHere));

    // A copy is bound to the thread that makes it.
    std::optional<LogicThreadChecker> copy;
    std::thread([&] { copy.emplace(boundHere); }).join();
    EXPECT_FALSE(copy->CalledOnBoundThread());

    // Detached, it binds to the next thread that checks.
    boundHere.Detach();
    EXPECT_TRUE(CheckedOnNewThread(boundHere));
    EXPECT_FALSE(boundHere.CalledOnBoundThread());
}

struct Guarded {
    void Touch() { QEL_DCHECK_CALLED_ON_LOGIC_THREAD(logicThread); }
    [[no_unique_address]] LogicThreadChecker logicThread;
};

// Without the checks the member takes no room.
struct Sized {
    int value;
    [[no_unique_address]] LogicThreadChecker logicThread;
};
static_assert(kLogicThreadChecksEnabled || sizeof(Sized) == sizeof(int));

void TouchOnRecordedLogicThread()
{
    QEL_DCHECK_ON_RECORDED_LOGIC_THREAD();
}

TEST(LogicThreadCheckerDeathTest, TheMacrosAbortOnACallFromAnotherThread)
{
    if (!kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    // The first call, from another thread, is caught.
    Guarded guarded;
    TestSupport::ExpectCaughtOffLogicThread([&] { guarded.Touch(); }, "Guarded::Touch");
    guarded.Touch();

    const TestSupport::ScopedMainThread logicThread;
    TouchOnRecordedLogicThread();
    TestSupport::ExpectCaughtOffLogicThread(TouchOnRecordedLogicThread, "TouchOnRecordedLogicThread");
}

}  // namespace
}  // namespace Threading
