#pragma once

// The worker thread for application tasks. Tasks posted from any thread run
// on the worker thread one at a time, in the order posted, in batches: the
// thread takes everything queued at once, runs it, then asks the runtime
// monitor to refresh (once the runtime manager exists) before it takes the
// next batch. A task that throws is logged as an ERROR and the worker goes on
// with the next task. A stop lets the worker finish the batch it has taken
// plus everything queued before the stop; later tasks are dropped.

#include <atomic>
#include <functional>
#include <string>

#include "Services/IContinuousService.h"

struct Task {
    std::wstring name;
    std::function<void()> work;
};

class WorkerThread : public IContinuousService<Task> {
public:
    // runtimeManagerExists tells, after each batch, whether the program has
    // made its runtime manager yet.
    explicit WorkerThread(
        std::function<bool()> runtimeManagerExists, std::chrono::milliseconds stopTimeout = kDefaultStopTimeout);
    ~WorkerThread() override;

    // Any thread; never waits for a running task.
    virtual void PostTask(Task task);
    // True while the worker runs a batch; any thread.
    bool IsWorking() const { return m_isWorking; }

protected:
    void ThreadFunc() override;

private:
    void RunBatch(std::deque<Task> batch);

    std::atomic<bool> m_isWorking{false};
    std::function<bool()> m_runtimeManagerExists;
};
