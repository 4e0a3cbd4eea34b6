#pragma once

// Runs background tasks on threads of their own and brings their results
// back to the owner thread (the thread that made the delegator, in the
// program the logic thread), and queues closures to that thread.
//
// Guarantees:
// - A task's reply runs exactly once, on the owner thread's run loop, with
//   the task's result, after PostTaskWithReply returned; unless Shutdown came
//   first, in which case the task runs on detached and its reply never runs.
// - Closures posted with PostTaskToMainThread run on the owner thread's run
//   loop in the order posted, never inside the call itself; any thread may
//   post.
// - A task that throws is logged as an ERROR with the exception's text; its
//   thread is still joined. A reply taking a util::ValueOrError receives the
//   error, so a reply that must run once still runs; any other reply is
//   skipped. A throwing reply or closure is logged and the loop goes on.
// - Everything but PostTaskToMainThread belongs to the owner thread; a call
//   from another thread is an assertion report.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/RunCatchingExceptions.h"
#include "Utils/Threading/ThreadIdChecker.h"

namespace Platform {
class RunLoop;
}

namespace Threading {

class TaskDelegatorImpl {
public:
    TaskDelegatorImpl();
    ~TaskDelegatorImpl();

    TaskDelegatorImpl(const TaskDelegatorImpl&) = delete;
    TaskDelegatorImpl& operator=(const TaskDelegatorImpl&) = delete;

    template <typename T>
    void PostTaskWithReply(std::function<T()> task, std::function<void(T)> reply);

    void PostTaskToMainThread(std::function<void()> closure);

    // Drops the replies still due; their tasks run on, detached.
    void Shutdown();

private:
    using TaskId = std::uint64_t;

    // Shared with the task threads; its delegator is touched only on the
    // owner thread and is null once the delegator was shut down.
    struct ReplyLink {
        TaskDelegatorImpl* delegator;
    };

    class TaskDetail {
    public:
        TaskDetail(std::unique_ptr<std::thread> thread, std::function<void()> reply);
        TaskDetail(TaskDetail&&) = default;
        ~TaskDetail();
        // Joins the finished thread, then performs the reply.
        void Conclude();
        // Lets the thread run on; the reply is never performed.
        void Abandon();

    private:
        std::unique_ptr<std::thread> m_thread;
        std::function<void()> m_reply;
    };

    template <typename T>
    struct IsValueOrError : std::false_type {
    };
    template <typename V>
    struct IsValueOrError<util::ValueOrErrorClass<V, std::string>> : std::true_type {
    };

    template <typename T>
    static void RunTask(std::promise<T>& promise, const std::function<T()>& task);
    template <typename T>
    static void ReplyProxy(const std::shared_future<T>& result, const std::function<void(T)>& reply);

    // Starts the thread that runs body, and keeps the reply until the thread
    // reports completion on the owner thread.
    void StartTask(std::function<void()> body, std::function<void()> reply);
    void OnThreadComplete(TaskId id);

    ThreadIdChecker m_threadIdChecker;
    std::shared_ptr<Platform::RunLoop> m_ownerLoop;
    std::shared_ptr<ReplyLink> m_link;
    std::map<TaskId, TaskDetail> m_taskDetails;
    TaskId m_nextTaskId = 0;
};

template <typename T>
void TaskDelegatorImpl::PostTaskWithReply(std::function<T()> task, std::function<void(T)> reply)
{
    QEL_ASSERT(m_threadIdChecker.IsOnThread());
    auto promise = std::make_shared<std::promise<T>>();
    std::shared_future<T> result = promise->get_future().share();
    StartTask([promise, task = std::move(task)] { RunTask(*promise, task); },
        [result, reply = std::move(reply)] { ReplyProxy(result, reply); });
}

template <typename T>
void TaskDelegatorImpl::RunTask(std::promise<T>& promise, const std::function<T()>& task)
{
    try {
        promise.set_value(task());
    } catch (...) {
        const std::string text = CurrentExceptionText();
        QEL_LOG(ERROR, "THREADING") << "Background task failed with an exception: " << text;
        if constexpr (IsValueOrError<T>::value) {
            promise.set_value(util::MakeError("Background task failed with an exception: " + text));
        } else {
            promise.set_exception(std::current_exception());
        }
    }
}

template <typename T>
void TaskDelegatorImpl::ReplyProxy(const std::shared_future<T>& result, const std::function<void(T)>& reply)
{
    std::optional<T> value;
    try {
        value.emplace(result.get());
    } catch (...) {
        // The task's failure was logged on its thread; there is no value to reply with.
        return;
    }
    reply(std::move(*value));
}

}  // namespace Threading
