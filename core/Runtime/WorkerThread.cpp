/*
 * Runs posted tasks on one thread, batch by batch. PostTask and ThreadFunc share the queue and its
 * new-work flag under m_mutex, while the tasks themselves run with the mutex released, so a
 * running task can post another.
 */
#include "Runtime/WorkerThread.h"

#include "Runtime/RuntimeMonitor.h"
#include "Utils/Threading/RunCatchingExceptions.h"

namespace {

constexpr const char* kCategory = "WorkerThread";

}  // namespace

WorkerThread::WorkerThread(std::function<bool()> runtimeManagerExists, std::chrono::milliseconds stopTimeout)
    : IContinuousService<Task>(stopTimeout), m_runtimeManagerExists(std::move(runtimeManagerExists))
{
}

WorkerThread::~WorkerThread()
{
    // The thread uses members of this class, which are destroyed before the base destructor runs,
    // so the wait has to happen here.
    WaitForThread();
}

void WorkerThread::PostTask(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasNewTasks = true;
        m_tasks.push_back(std::move(task));
    }
    m_condition.notify_one();
}

void WorkerThread::ThreadFunc()
{
    bool running = true;
    while (running) {
        std::deque<Task> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_running || m_hasNewTasks; });
            // Read under the same lock as the swap: a stop seen here still runs the batch just
            // taken, then ends the loop.
            running = m_running;
            batch.swap(m_tasks);
            m_hasNewTasks = false;
        }
        RunBatch(std::move(batch));
        m_isWorking = false;
        if (m_runtimeManagerExists && m_runtimeManagerExists()) {
            QEL::RuntimeMonitorFactory::GetForContext()->RefreshMonitor();
        }
    }
}

void WorkerThread::RunBatch(std::deque<Task> batch)
{
    while (!batch.empty()) {
        // Logged before the pop, so the count includes the current task: a batch of three logs 3,
        // 2, 1.
        QEL_LOG(DEBUG, kCategory) << "Working! There are " << batch.size() << " tasks to process.";
        m_isWorking = true;
        const Task task = std::move(batch.front());
        batch.pop_front();
        QEL_LOG(DEBUG, kCategory) << "Processing task " << task.name;
        Threading::RunCatchingExceptions(kCategory, "Task " + Log::WideToLogText(task.name), task.work);
        QEL_LOG(DEBUG, kCategory) << task.name;
    }
}
