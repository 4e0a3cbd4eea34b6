/*
 * Checks the worker's batching, ordering, error handling and stopping, mostly through the records
 * it logs. A task that waits on a latch holds the worker in place, which lets a test decide what
 * falls into the next batch. Values written by tasks are compared after StopThread has returned.
 */
#include "Runtime/WorkerThread.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

#include "Runtime/RuntimeMonitor.h"
#include "TestLog.h"

namespace {

using namespace std::chrono_literals;

// The log records of the worker, the monitor and the stop, in order.
std::vector<std::string> WorkerRecords(const TestSupport::TestLog& log)
{
    std::vector<std::string> records;
    for (const std::string& message : log.Messages()) {
        // A search with rfind from position 0 can match only at the start, so this tests for a
        // prefix.
        if (message.rfind("WorkerThread | ", 0) == 0 || message.rfind("RUNTIME_MONITOR | ", 0) == 0 ||
            message.rfind("INFO | ", 0) == 0 || message.rfind("VERBOSE | ", 0) == 0) {
            records.push_back(message);
        }
    }
    return records;
}

class WorkerThreadTest : public ::testing::Test {
protected:
    ~WorkerThreadTest() override { QEL::RuntimeMonitorFactory::GetInstance()->SetEmptyTestingFactory(); }

    // Keeps the worker busy until Release, so that what is posted meanwhile
    // forms one batch.
    void Block(WorkerThread& worker)
    {
        worker.PostTask({L"blocker", [this] {
                             m_blocked.count_down();
                             m_release.wait();
                         }});
        // Returns once the blocker is running, so its batch has already left the queue and later
        // posts can't join it. Each latch counts down from 1, so a test may call Block and Release
        // once.
        m_blocked.wait();
    }
    void Release() { m_release.count_down(); }

    TestSupport::TestLog m_log;
    std::latch m_blocked{1};
    std::latch m_release{1};
};

TEST_F(WorkerThreadTest, BatchRunsInPostedOrderAndRefreshesTheMonitorAfterwards)
{
    std::vector<std::string> ran;
    WorkerThread worker([] { return true; });
    worker.StartThread();
    Block(worker);
    // The flag is set before a task's work is called, so it is certain to be true while the
    // blocker runs.
    EXPECT_TRUE(worker.IsWorking());
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
        // The name is captured by value because the loop variable changes before the task runs.
        worker.PostTask({name, [&ran, name] { ran.push_back(Log::WideToLogText(name)); }});
    }
    Release();
    worker.StopThread();
    EXPECT_FALSE(worker.IsWorking());

    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "C"}));
    // The worker's own records; the start and stop records come from this
    // thread and interleave with them.
    std::vector<std::string> workerOwn;
    for (const std::string& record : WorkerRecords(m_log)) {
        if (record.rfind("INFO | ", 0) != 0) {
            workerOwn.push_back(record);
        }
    }
    // The blocker is a batch of its own and logs a count of 1. A, B and C wait behind it and log
    // 3, 2 and 1, with the monitor refreshed between the two batches.
    EXPECT_EQ(workerOwn,
        (std::vector<std::string>{"WorkerThread | Working! There are 1 tasks to process.",
            "WorkerThread | Processing task blocker", "WorkerThread | blocker", "RUNTIME_MONITOR | RefreshMonitor",
            "WorkerThread | Working! There are 3 tasks to process.", "WorkerThread | Processing task A",
            "WorkerThread | A", "WorkerThread | Working! There are 2 tasks to process.",
            "WorkerThread | Processing task B", "WorkerThread | B",
            "WorkerThread | Working! There are 1 tasks to process.", "WorkerThread | Processing task C",
            "WorkerThread | C", "RUNTIME_MONITOR | RefreshMonitor"}));
}

TEST_F(WorkerThreadTest, ThrowingTaskIsLoggedAndTheWorkerGoesOn)
{
    std::vector<std::string> ran;
    WorkerThread worker([] { return false; });
    worker.StartThread();
    // The worker isn't blocked here, so these tasks may be split into batches in different ways.
    // The checks depend only on their order.
    worker.PostTask({L"first", [&] { ran.push_back("first"); }});
    worker.PostTask({L"broken", [] { throw std::runtime_error("bad payload"); }});
    // Calling an empty std::function throws std::bad_function_call, so a task without work takes
    // the same path as one that throws.
    worker.PostTask({L"empty", nullptr});
    worker.PostTask({L"after", [&] { ran.push_back("after"); }});
    std::latch done(1);
    worker.PostTask({L"later batch", [&] { done.count_down(); }});
    // The last task counts down only if the worker survived both failing tasks before it.
    done.wait();
    worker.StopThread();

    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after"}));
    const std::string contents = m_log.Contents();
    EXPECT_NE(
        contents.find("| ERROR | WorkerThread | Task broken failed with an exception: bad payload"), std::string::npos);
    EXPECT_NE(contents.find("| ERROR | WorkerThread | Task empty failed with an exception: bad_function_call"),
        std::string::npos);
}

TEST_F(WorkerThreadTest, TaskPostedFromATaskRunsInTheNextBatch)
{
    std::vector<std::string> ran;
    WorkerThread worker([] { return true; });
    worker.StartThread();
    std::latch done(1);
    worker.PostTask({L"outer", [&] {
                         // Posting from inside a task can't deadlock, since the worker doesn't
                         // hold the queue's mutex while it runs a batch. The inner task lands in
                         // the queue that the outer one has already left, so "outer" is recorded
                         // first.
                         worker.PostTask({L"inner", [&] {
                                              ran.push_back("inner");
                                              done.count_down();
                                          }});
                         ran.push_back("outer");
                     }});
    done.wait();
    worker.StopThread();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
    const auto records = WorkerRecords(m_log);
    const auto refresh = std::find(records.begin(), records.end(), "RUNTIME_MONITOR | RefreshMonitor");
    const auto inner = std::find(records.begin(), records.end(), "WorkerThread | Processing task inner");
    // Finds the first refresh, which has to come between the two tasks. A missing refresh would
    // give end() and fail the comparison.
    EXPECT_LT(refresh, inner);
}

TEST_F(WorkerThreadTest, StopsWithoutTasksAndRunsTasksPostedBeforeStart)
{
    {
        WorkerThread worker([] { return false; });
        worker.StopThread();
        EXPECT_EQ(WorkerRecords(m_log), (std::vector<std::string>{"INFO | Stopping Message Consumer Thread"}));
    }
    bool ran = false;
    WorkerThread worker([] { return false; });
    worker.PostTask({L"early", [&] { ran = true; }});
    worker.StartThread();
    // Gives the worker time to run the early task, if it were going to, before the check that it
    // has not.
    std::this_thread::sleep_for(20ms);
    // The start cleared the new-work flag: the early task waits for the stop.
    EXPECT_FALSE(ran);
    worker.StopThread();
    EXPECT_TRUE(ran);
}

TEST_F(WorkerThreadTest, StopGivesUpWaitingAfterItsLimit)
{
    WorkerThread worker([] { return false; }, 50ms);
    worker.StartThread();
    Block(worker);
    const auto start = std::chrono::steady_clock::now();
    // The blocker is released only after this call, so the stop can return only by giving up at
    // its 50 ms limit. The 5 s bound leaves room for a slow machine.
    worker.StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(WorkerRecords(m_log).back(), "VERBOSE | Timed out waiting for remote service thread to complete");
    // Lets the blocker return so that the thread can end; the worker's destructor, which runs
    // next, waits for that thread.
    Release();
}

}  // namespace
