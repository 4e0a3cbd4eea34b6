/*
 * Checks the run and wait rules of IService through a stub whose Init answer and work are chosen
 * by each test. Where the work must still be running at some point, it blocks on a shared future
 * until the test sets the matching promise, so the order of events does not hang on thread
 * scheduling. Services are made with make_shared because an asynchronous Start calls
 * shared_from_this.
 */
#include "Service/IService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace QEL::Service {
namespace {

using namespace std::chrono_literals;

class TestService : public IService {
public:
    TestService(int async, bool initResult, std::function<bool()> work)
        : IService(async), m_initResult(initResult), m_work(std::move(work))
    {
    }
    // Runs on whichever thread lets go of the last shared pointer, so the id it reports tells a
    // test which thread that was.
    ~TestService() override
    {
        if (onDestroyed) {
            onDestroyed->set_value(std::this_thread::get_id());
        }
    }

    // Atomic because DoWork may count on the run's own thread while the test reads.
    std::atomic<int> runs{0};
    std::shared_ptr<std::promise<std::thread::id>> onDestroyed;

protected:
    bool Init() override { return m_initResult; }
    bool DoWork() override
    {
        // Counted before the work, so a run that throws is counted too.
        ++runs;
        return m_work();
    }

private:
    bool m_initResult;
    std::function<bool()> m_work;
};

TEST(IServiceTest, SynchronousRunsOnTheCallersThreadOnlyWhenInitAgrees)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    auto service = std::make_shared<TestService>(0, true, [&] {
        ranOn = std::this_thread::get_id();
        return true;
    });
    // Before Start a synchronous Wait just reads m_result, which is still false; it does not
    // block.
    EXPECT_FALSE(service->Wait(0));
    service->Start();
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(service->Wait(0));
    // A synchronous result is not used up: Wait returns before it looks at m_taken, so a second
    // call gives true again.
    EXPECT_TRUE(service->Wait(5));

    auto refused = std::make_shared<TestService>(0, false, [] { return true; });
    refused->Start();
    EXPECT_FALSE(refused->Wait(0));
    EXPECT_EQ(refused->runs, 0);
}

TEST(IServiceTest, AsynchronousResultIsTakenOnce)
{
    auto service = std::make_shared<TestService>(1, true, [] { return true; });
    // Wait(0) has no time limit, but it answers false here because m_started is not set yet;
    // otherwise this line would hang.
    EXPECT_FALSE(service->Wait(0));
    service->Start();
    EXPECT_TRUE(service->Wait(0));
    EXPECT_FALSE(service->Wait(0));

    auto refused = std::make_shared<TestService>(1, false, [] { return true; });
    refused->Start();
    // When Init refuses, Start returns before it sets m_started, so this unlimited wait also
    // returns at once.
    EXPECT_FALSE(refused->Wait(0));
    EXPECT_EQ(refused->runs, 0);

    // The lambda needs its explicit bool return type, since a body that only throws would be
    // deduced as void.
    auto throwing = std::make_shared<TestService>(1, true, []() -> bool { throw std::runtime_error("boom"); });
    throwing->Start();
    EXPECT_FALSE(throwing->Wait(0));
}

TEST(IServiceTest, ATimedOutWaitLeavesTheResultForALaterOne)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto service = std::make_shared<TestService>(1, true, [released] {
        released.wait();
        return true;
    });
    service->Start();
    const auto start = std::chrono::steady_clock::now();
    // The work is still blocked on the promise, so the one-second limit must run out. Wait then
    // returns before it sets m_taken, which is why the later call can still take true.
    EXPECT_FALSE(service->Wait(1));
    // Only the lower bound is checked; a slow machine may well take longer than a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    release.set_value();
    EXPECT_TRUE(service->Wait(0));
}

TEST(IServiceTest, TheRunningWorkKeepsTheServiceAlive)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto service = std::make_shared<TestService>(1, true, [released] {
        released.wait();
        return true;
    });
    auto destroyed = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> destroyedOn = destroyed->get_future();
    // Set before Start, so the run's thread sees it when it destroys the service.
    service->onDestroyed = std::move(destroyed);
    std::weak_ptr<TestService> weak = service;
    service->Start();
    // Drops the test's own pointer while the work is blocked. From here the copy held by the
    // detached thread is the only owner.
    service.reset();
    EXPECT_FALSE(weak.expired());
    release.set_value();
    // get() blocks until the destructor has run, so the test does not end first. The id differs
    // from this thread's because the last owner was the run's lambda.
    EXPECT_NE(destroyedOn.get(), std::this_thread::get_id());
}

// The analytics thread and the exit's wait on pending requests wait on one
// request at the same time; its work ends while both wait. Each waiter must
// return only once the work has ended, and the result goes to one of them.
TEST(IServiceTest, TwoWaitersOnOneRunBothSeeItsEnd)
{
    struct Row {
        const char* name;
        unsigned firstSeconds;
        unsigned secondSeconds;
        bool throws;
    };
    const Row rows[] = {
        {"both without limit", 0, 0, false},
        {"both with a limit", 120, 120, false},
        {"one of each", 120, 0, false},
        {"work that throws", 0, 120, true},
    };
    // A few rounds each: before the ending, each waiter may be anywhere in
    // its wait.
    constexpr int kRounds = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < kRounds; ++round) {
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            std::atomic<bool> ended{false};
            // Capturing ended and row by reference works because Finish comes after DoWork: once
            // both waiters have returned, the work no longer touches these locals.
            auto service = std::make_shared<TestService>(1, true, [released, &ended, &row] {
                released.wait();
                // Set before the throw, so the throwing row also records that its work reached the
                // end.
                ended = true;
                if (row.throws) {
                    throw std::runtime_error("boom");
                }
                return true;
            });
            service->Start();

            struct Outcome {
                bool result;
                bool afterTheEnd;
            };
            std::atomic<int> waiting{0};
            std::atomic<int> returned{0};
            const auto waitOn = [&](unsigned seconds) {
                ++waiting;
                const bool result = service->Wait(seconds);
                // Braces evaluate from left to right, and result is already known, so ended is
                // read after Wait has returned. A waiter let go too early would record false here.
                const Outcome outcome{result, ended.load()};
                ++returned;
                return outcome;
            };
            std::future<Outcome> first = std::async(std::launch::async, waitOn, row.firstSeconds);
            std::future<Outcome> second = std::async(std::launch::async, waitOn, row.secondSeconds);
            // Counts waiters that are about to call Wait, not ones already blocked in it.
            while (waiting < 2) {
                std::this_thread::yield();
            }
            // Gives both a moment to reach their wait; the checks hold without it.
            std::this_thread::sleep_for(20ms);
            // The work cannot end before release is set, so a waiter that has returned by now left
            // its wait too early.
            EXPECT_EQ(returned, 0);
            release.set_value();
            const Outcome a = first.get();
            const Outcome b = second.get();
            EXPECT_TRUE(a.afterTheEnd);
            EXPECT_TRUE(b.afterTheEnd);
            // The first waiter to see the end sets m_taken and gets true, the other gets false: 1
            // + 0 = 1. When the work throws, Finish(false) stores false, so the sum is 0.
            EXPECT_EQ(int{a.result} + int{b.result}, row.throws ? 0 : 1);
            // The result was taken above, so a third wait gives false without blocking.
            EXPECT_FALSE(service->Wait(0));
        }
    }
}

// The exit may wait on a request while the analytics thread is starting it:
// a wait before the start answers false at once, one after it waits for the
// result.
TEST(IServiceTest, AWaitWhileTheOwnerStartsTheRunIsSafe)
{
    for (int round = 0; round < 20; ++round) {
        auto service = std::make_shared<TestService>(1, true, [] { return true; });
        std::atomic<bool> go{false};
        // Spinning on go lets the waiter's first Wait fall close to Start, on either side of it;
        // the rounds give both orders a chance.
        std::future<bool> waiter = std::async(std::launch::async, [&] {
            while (!go) {
                std::this_thread::yield();
            }
            // Bounds the retries, so a run that never gives true fails the check below instead of
            // looping forever.
            const auto giveUp = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < giveUp) {
                // False means Start has not set m_started yet, so the loop tries again. Once it
                // has, Wait blocks until the end and, as the sole waiter, takes the result.
                if (service->Wait(120)) {
                    return true;
                }
            }
            return false;
        });
        go = true;
        service->Start();
        EXPECT_TRUE(waiter.get());
    }
}

}  // namespace
}  // namespace QEL::Service
