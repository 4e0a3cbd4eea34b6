#include "Utils/Threading/LogicThreadChecker.h"

#include <gtest/gtest.h>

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

TEST(LogicThreadCheckerTest, BindsToTheFirstThreadThatChecksUntilDetached)
{
    if (!kLogicThreadChecksEnabled) {
        GTEST_SKIP() << "logic-thread checks are compiled out";
    }
    LogicThreadChecker boundHere;
    EXPECT_TRUE(boundHere.CalledOnBoundThread());
    EXPECT_FALSE(CheckedOnNewThread(boundHere));
    EXPECT_TRUE(boundHere.CalledOnBoundThread());

    const LogicThreadChecker copy(boundHere);
    EXPECT_TRUE(CheckedOnNewThread(copy));
    EXPECT_FALSE(copy.CalledOnBoundThread());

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
    Guarded guarded;
    guarded.Touch();
    TestSupport::ExpectCaughtOffLogicThread([&] { guarded.Touch(); }, "Guarded::Touch");

    const TestSupport::ScopedMainThread logicThread;
    TouchOnRecordedLogicThread();
    TestSupport::ExpectCaughtOffLogicThread(TouchOnRecordedLogicThread, "TouchOnRecordedLogicThread");
}

}  // namespace
}  // namespace Threading
