#include "Service/IService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace QEL::Service {
namespace {

using namespace std::chrono_literals;

class TestService : public IService {
public:
    TestService(int async, bool initResult, std::function<bool()> work)
        : IService(async), m_initResult(initResult), m_work(std::move(work))
    {
    }
    ~TestService() override
    {
        if (onDestroyed) {
            onDestroyed->set_value(std::this_thread::get_id());
        }
    }

    std::atomic<int> runs{0};
    std::shared_ptr<std::promise<std::thread::id>> onDestroyed;

protected:
    bool Init() override { return m_initResult; }
    bool DoWork() override
    {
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
    EXPECT_FALSE(service->Wait(0));
    service->Start();
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(service->Wait(0));
    EXPECT_TRUE(service->Wait(5));

    auto refused = std::make_shared<TestService>(0, false, [] { return true; });
    refused->Start();
    EXPECT_FALSE(refused->Wait(0));
    EXPECT_EQ(refused->runs, 0);
}

TEST(IServiceTest, AsynchronousResultIsTakenOnce)
{
    auto service = std::make_shared<TestService>(1, true, [] { return true; });
    EXPECT_FALSE(service->Wait(0));
    service->Start();
    EXPECT_TRUE(service->Wait(0));
    EXPECT_FALSE(service->Wait(0));

    auto refused = std::make_shared<TestService>(1, false, [] { return true; });
    refused->Start();
    EXPECT_FALSE(refused->Wait(0));
    EXPECT_EQ(refused->runs, 0);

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
    EXPECT_FALSE(service->Wait(1));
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
    service->onDestroyed = std::move(destroyed);
    std::weak_ptr<TestService> weak = service;
    service->Start();
    service.reset();
    EXPECT_FALSE(weak.expired());
    release.set_value();
    EXPECT_NE(destroyedOn.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace QEL::Service
