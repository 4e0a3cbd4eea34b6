/*
 * Watches real child processes and records which callbacks ran. Reports hands out callbacks that
 * store a number on the watcher's thread, while the test thread waits for a count and then
 * compares the numbers. The tests cover a process that ended before its watch, two watches on one
 * process, a caller's descriptor closed early, a refused descriptor and a watcher destroyed with a
 * watch still open.
 */
#include "platform/Process/ExitWatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Process/ChildProcess.h"
#include "platform/Process/RunningProcess.h"

namespace Platform {
namespace {

std::unique_ptr<ChildProcess> StartWatched(const std::vector<std::string>& argv)
{
    auto child = ChildProcess::Spawn(argv.front(), argv, std::nullopt);
    EXPECT_FALSE(child.has_error());
    return child.has_error() ? nullptr : std::move(child).get_value();
}

// The reports a watcher made, by name.
class Reports {
public:
    std::function<void()> For(int name)
    {
        // The callback holds a plain pointer to this object, so a Reports must outlive the
        // watcher; the tests declare it first, which destroys it last.
        return [this, name] {
            std::lock_guard lock(m_mutex);
            m_names.push_back(name);
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Gives up after ten seconds and returns false, so a lost report fails the test instead of
        // hanging it. The predicate also covers reports that arrived before the wait began.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_names.size() >= count; });
    }
    std::vector<int> Names()
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_names;
};

TEST(ExitWatcherTest, ReportsEachEndOnceAlsoOfAChildThatEndedBeforeTheWatch)
{
    Reports reports;
    ExitWatcher watcher;
    auto ended = StartWatched({"/bin/true"});
    auto running = StartWatched({"/bin/sleep", "30"});
    ASSERT_TRUE(ended && running);
    // This also reaps the child; its pidfd still refers to the ended process and stays readable,
    // so the watch below reports at once.
    ASSERT_TRUE(ended->WaitForExit(10000));

    ASSERT_FALSE(watcher.Watch(ended->ExitDescriptor(), reports.For(1)).has_error());
    ASSERT_FALSE(watcher.Watch(running->ExitDescriptor(), reports.For(2)).has_error());
    ASSERT_TRUE(reports.WaitFor(1));
    EXPECT_EQ(reports.Names(), std::vector<int>{1});

    // The caller's own descriptor may go first: the watcher holds its own.
    auto other = RunningProcess::Open(running->Pid());
    ASSERT_TRUE(other);
    // A second watch on the process already watched as 2, through another descriptor; both must
    // report when it ends.
    ASSERT_FALSE(watcher.Watch(other->ExitDescriptor(), reports.For(3)).has_error());
    other.reset();
    ASSERT_TRUE(running->Terminate());
    ASSERT_TRUE(reports.WaitFor(3));
    const std::vector<int> names = reports.Names();
    // Compared without regard to order, because watches 2 and 3 end together; a multiset still
    // shows a number reported twice.
    EXPECT_EQ(std::multiset<int>(names.begin(), names.end()), (std::multiset<int>{1, 2, 3}));
}

TEST(ExitWatcherTest, RefusesAMissingDescriptorAndDropsOpenWatchesWhenDestroyed)
{
    Reports reports;
    auto running = StartWatched({"/bin/sleep", "30"});
    ASSERT_TRUE(running);
    {
        // The inner scope destroys the watcher while sleep still runs. The process is ended only
        // afterwards, so a recorded report would have come from a dropped watch.
        ExitWatcher watcher;
        EXPECT_TRUE(watcher.Watch(-1, reports.For(1)).has_error());
        ASSERT_FALSE(watcher.Watch(running->ExitDescriptor(), reports.For(2)).has_error());
    }
    ASSERT_TRUE(running->Terminate());
    ASSERT_TRUE(running->WaitForExit(10000));
    EXPECT_TRUE(reports.Names().empty());
}

}  // namespace
}  // namespace Platform
