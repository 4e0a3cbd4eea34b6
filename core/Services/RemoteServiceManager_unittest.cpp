/*
 * Drives the thread base class through QueueingManager, whose thread moves queued strings into a
 * list the tests can read. One test checks that queued items have reached the list when StopThread
 * returns; the other holds the thread in its send callback so that the wait for it runs out. The
 * client factories return null, as no request is made.
 */
#include "Services/RemoteServiceManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <latch>
#include <string>
#include <vector>

#include "TestLog.h"

namespace {

using namespace std::chrono_literals;

// A manager whose thread takes queued items the way the analytics sender
// does: everything queued at once, until it is stopped.
class QueueingManager : public RemoteServiceManager {
public:
    QueueingManager(const Utils::Network::HttpRequestFactory& factory, std::chrono::milliseconds stopTimeout = 60s)
        : RemoteServiceManager(factory, stopTimeout)
    {
    }
    // The wait belongs here because sent, onSend and m_items are destroyed before the base
    // destructor runs, and the thread still uses them.
    ~QueueingManager() override { WaitForThread(); }

    void Queue(std::string item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(std::move(item));
            m_hasNewItems = true;
        }
        m_condition.notify_one();
    }

    std::vector<std::string> sent;
    std::function<void()> onSend;

protected:
    void ThreadFunc() override
    {
        bool running = true;
        while (running) {
            std::deque<std::string> items;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_condition.wait(lock, [this] { return !m_running || m_hasNewItems; });
                // Read under the same lock that takes the items, so a stop still lets the thread
                // send what it took: the loop ends after that last pass, not before it.
                running = m_running;
                items.swap(m_items);
                m_hasNewItems = false;
            }
            for (std::string& item : items) {
                if (onSend) {
                    onSend();
                }
                sent.push_back(std::move(item));
            }
        }
    }

private:
    std::deque<std::string> m_items;
};

TEST(RemoteServiceManagerTest, MakesItsClientOnceAndServesItemsUntilStopped)
{
    TestSupport::TestLog log;
    int clientsMade = 0;
    QueueingManager manager([&] {
        ++clientsMade;
        return std::unique_ptr<Utils::Network::HttpRequest>();
    });
    EXPECT_EQ(clientsMade, 1);
    // StartThread clears m_hasNewItems, so this item alone does not wake the thread; it leaves
    // with the next queued item or at the stop.
    manager.Queue("before start");
    manager.StartThread();
    manager.Queue("first");
    manager.Queue("second");
    manager.StopThread();
    EXPECT_EQ(manager.sent, (std::vector<std::string>{"before start", "first", "second"}));
    EXPECT_EQ(clientsMade, 1);
    // Unlike the worker thread it writes no start or stop records.
    EXPECT_TRUE(log.Messages().empty());
}

TEST(RemoteServiceManagerTest, StopGivesUpWaitingAfterItsLimit)
{
    TestSupport::TestLog log;
    std::latch release(1);
    std::latch sending(1);
    QueueingManager manager([] { return std::unique_ptr<Utils::Network::HttpRequest>(); }, 50ms);
    manager.onSend = [&] {
        sending.count_down();
        release.wait();
    };
    manager.StartThread();
    manager.Queue("slow");
    sending.wait();
    manager.StopThread();
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{"VERBOSE | Timed out waiting for remote service thread to complete"}));
    // This must come before the manager goes: its destructor waits without limit for the thread,
    // which is blocked on this latch.
    release.count_down();
}

}  // namespace
