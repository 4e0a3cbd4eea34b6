/*
 * Drives the delegator with real threads and the test thread's own run loop, which makes the test
 * thread the owner. Replies and posted closures run only while a test turns that loop, so a test
 * can first check that nothing ran early and then wait for a condition with RunLoopUntil. The
 * tests that call MarkThreadEnd share g_endedThreads and reset it before they post. The assertion
 * recorder and the log supply the evidence for joined threads and caught exceptions.
 */
#include "Utils/Threading/TaskDelegatorImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AssertRecorder.h"
#include "RunLoopUntil.h"
#include "ScopedProcessDelegator.h"
#include "TestLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace Threading {
namespace {

using namespace std::chrono_literals;

// Counts the task threads that called MarkThreadEnd and have since ended. A
// thread-local's destructor runs after the thread's function returned, so
// such a thread has already posted its completion to the owner loop.
std::atomic<int> g_endedThreads{0};

void MarkThreadEnd()
{
    struct Counter {
        ~Counter() { ++g_endedThreads; }
    };
    // Constructed when a thread first passes here, so only threads that call this function are
    // counted when they end.
    thread_local Counter counter;
    (void)counter;
}

TEST(TaskDelegatorTest, RepliesRunOnTheOwnerThreadWithTheirOwnResults)
{
    TaskDelegatorImpl delegator;
    const ThreadId owner = GetCurrentThreadId();
    std::vector<ThreadId> taskThreads;
    std::mutex taskThreadsMutex;
    std::map<int, ThreadId> replyThreads;

    for (int n : {1, 2}) {
        delegator.PostTaskWithReply<int>(
            [&, n] {
                // Both task threads may append at once. The reply map needs no lock, as replies
                // run on the owner thread alone.
                std::lock_guard<std::mutex> lock(taskThreadsMutex);
                taskThreads.push_back(GetCurrentThreadId());
                return n * 10;
            },
            [&](int result) { replyThreads[result] = GetCurrentThreadId(); });
    }
    // Replies never run inside the call or before the loop runs.
    EXPECT_TRUE(replyThreads.empty());
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return replyThreads.size() == 2; }));

    // Task 1 yields 10 and task 2 yields 20; keying by result makes the check independent of which
    // reply came first.
    EXPECT_EQ(replyThreads, (std::map<int, ThreadId>{{10, owner}, {20, owner}}));
    // Read without the lock: both replies have run, and each thread is joined before its reply.
    ASSERT_EQ(taskThreads.size(), 2u);
    EXPECT_NE(taskThreads[0], owner);
    EXPECT_NE(taskThreads[1], owner);
}

TEST(TaskDelegatorTest, TaskFinishedBeforeThePostReturnedRepliesOnce)
{
    TaskDelegatorImpl delegator;
    std::atomic<bool> taskDone = false;
    int replies = 0;
    delegator.PostTaskWithReply<bool>([&] { return taskDone = true; }, [&](bool) { ++replies; });
    while (!taskDone) {
        std::this_thread::yield();
    }
    // taskDone is set inside the task, before its completion is posted. The pause gives the
    // completion time to reach the loop, which nobody is running yet, so replies must still be 0.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(replies, 0);
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return replies > 0; }));
    // A reply delivered twice would show up in this extra pass.
    Platform::RunLoop::Current()->RunUntilIdle();
    EXPECT_EQ(replies, 1);
}

TEST(TaskDelegatorTest, ShutdownAbandonsRunningTasks)
{
    TestSupport::AssertRecorder asserts;
    // Shared with the task, because the detached thread may still be using the latch after this
    // scope has let go of it.
    auto release = std::make_shared<std::latch>(1);
    bool replied = false;
    g_endedThreads = 0;
    {
        TaskDelegatorImpl delegator;
        delegator.PostTaskWithReply<bool>(
            [release] {
                MarkThreadEnd();
                release->wait();
                return true;
            },
            [&replied](bool) { replied = true; });
        // The latch is still closed, so the task cannot have finished and its reply is certainly
        // still due.
        delegator.Shutdown();
        release->count_down();
        ASSERT_TRUE(TestSupport::RunLoopUntil([] { return g_endedThreads == 1; }));
        // Performs the completion queued by the detached thread; it must find the link cleared and
        // leave replied false.
        Platform::RunLoop::Current()->RunUntilIdle();
    }
    EXPECT_FALSE(replied);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(TaskDelegatorTest, ThrowingTaskIsLoggedAndJoinedAndAValueOrErrorReplyGetsTheError)
{
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    std::vector<std::string> replies;
    {
        TaskDelegatorImpl delegator;
        g_endedThreads = 0;
        delegator.PostTaskWithReply<util::ValueOrError<int>>(
            []() -> util::ValueOrError<int> {
                MarkThreadEnd();
                throw std::runtime_error("disk on fire");
            },
            [&](util::ValueOrError<int> result) {
                replies.push_back(result.has_error() ? result.get_error() : "value");
            });
        delegator.PostTaskWithReply<bool>(
            []() -> bool {
                MarkThreadEnd();
                throw std::runtime_error("no answer");
            },
            [&](bool) { replies.push_back("bool reply"); });
        delegator.PostTaskWithReply<bool>(
            [] {
                MarkThreadEnd();
                return true;
            },
            [&](bool) { replies.push_back("healthy"); });
        // Three tasks give only two replies: the throwing bool task has no way to carry an error,
        // so its reply is skipped and its thread shows only in g_endedThreads.
        ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return replies.size() == 2 && g_endedThreads == 3; }));
        // The skipped reply leaves no trace to wait for, so the loop is drained to join that
        // thread too; an entry left in the map would be reported when the delegator is destroyed.
        Platform::RunLoop::Current()->RunUntilIdle();
    }
    // Every task thread was joined and its entry erased: destroying the
    // delegator reports nothing.
    EXPECT_TRUE(asserts.Reports().empty());
    // The threads finish in no fixed order, so the replies are sorted before the comparison.
    std::sort(replies.begin(), replies.end());
    EXPECT_EQ(replies, (std::vector<std::string>{"Background task failed with an exception: disk on fire", "healthy"}));
    const std::string logged = log.Contents();
    EXPECT_NE(
        logged.find("| ERROR | THREADING | Background task failed with an exception: disk on fire"), std::string::npos);
    EXPECT_NE(
        logged.find("| ERROR | THREADING | Background task failed with an exception: no answer"), std::string::npos);
}

TEST(TaskDelegatorTest, PostedClosuresRunInOrderOnTheOwnerThreadAndSurviveAThrowingOne)
{
    TestSupport::TestLog log;
    TaskDelegatorImpl delegator;
    const ThreadId owner = GetCurrentThreadId();
    std::vector<int> order;
    bool allOnOwner = true;

    delegator.PostTaskToMainThread([&] { order.push_back(0); });
    // Posting from the owner thread queues as well; the closure does not run inside the call.
    EXPECT_TRUE(order.empty());
    std::thread poster([&] {
        for (int i = 1; i <= 100; ++i) {
            delegator.PostTaskToMainThread([&, i] {
                // Needs no lock, since the closures run one after another on the thread that reads
                // these variables later.
                allOnOwner = allOnOwner && GetCurrentThreadId() == owner;
                order.push_back(i);
            });
            if (i == 50) {
                // Sits in the queue between 50 and 51, so an exception that escaped would keep the
                // later numbers from arriving.
                delegator.PostTaskToMainThread([] { throw std::runtime_error("bad closure"); });
            }
        }
    });
    poster.join();
    // One closure from this thread plus 100 from the poster make 101; the throwing one adds
    // nothing.
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return order.size() == 101; }));
    std::vector<int> expected(101);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(allOnOwner);
    EXPECT_NE(
        log.Contents().find("Task posted to the main thread failed with an exception: bad closure"), std::string::npos);
}

TEST(ThreadedTaskDelegatorTest, ProcessDelegatorBelongsToTheThreadOfTheFirstCall)
{
    TestSupport::ScopedProcessDelegator restartedAfterShutdown;
    ThreadedTaskDelegator* delegator = ThreadedTaskDelegator::GetInstance();
    EXPECT_EQ(ThreadedTaskDelegator::GetInstance(), delegator);
    ASSERT_NE(delegator->GetTaskDelegator(), nullptr);
    const ThreadId owner = GetCurrentThreadId();
    // No thread has the id 0, so it can mean that the closure has not run yet.
    ThreadId ranOn = 0;
    std::thread([&] { delegator->PostTaskToMainThread([&] { ranOn = GetCurrentThreadId(); }); }).join();
    ASSERT_TRUE(TestSupport::RunLoopUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, owner);
    delegator->Shutdown();
}

}  // namespace
}  // namespace Threading
