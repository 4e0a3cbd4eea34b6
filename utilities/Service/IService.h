#pragma once

// One unit of work: a preparation step (Init) and the work itself (DoWork),
// run by Start on the caller's thread or on a thread of its own.
//
// Guarantees:
// - Start runs DoWork only when Init answers true.
// - An asynchronous run holds a shared pointer to the service until DoWork
//   has returned, so the service outlives its work; the service must be
//   owned by a shared pointer before Start.
// - Wait hands out an asynchronous result once; a time-out leaves it for a
//   later Wait. A DoWork that threw gives false.
// - Any number of threads may Wait on one run at the same time, also while
//   the owner starts it: each waits until the work has ended (or its own time
//   limit has passed); the first to see the end takes the result, the others
//   get false. A Wait that comes before Start answers false at once.
// Start belongs to the owner's thread and is called once each run.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace QEL::Service {

class IService : public std::enable_shared_from_this<IService> {
public:
    // async 0 runs DoWork on the caller's thread, any other value on a new one.
    explicit IService(int async = 0);
    virtual ~IService();

    IService(const IService&) = delete;
    IService& operator=(const IService&) = delete;

    void Start();
    // The result of the run: at once for a synchronous service; for an
    // asynchronous one, waiting without limit for 0 seconds and otherwise at
    // most that long (false on time-out). False when there is no result to
    // take (never started, Init refused, or taken already).
    bool Wait(unsigned seconds);
    void SetName(const std::wstring& name);

protected:
    virtual bool Init();
    virtual bool DoWork() = 0;

private:
    // Sets the run's result and wakes every waiter.
    void Finish(bool result);

    std::wstring m_name;
    const int m_async;
    // Guards the run's state below; m_ended is signalled through m_condition.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_started = false;
    bool m_ended = false;
    bool m_taken = false;
    bool m_result = false;
};

}  // namespace QEL::Service
