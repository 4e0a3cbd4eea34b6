#include "platform/RunLoop/GLibRunLoopDriver.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
namespace {

using namespace std::chrono_literals;

// Runs the body on a thread of its own, whose loop is attached to GLib's
// default context; the attachment ends with the thread.
template <typename Body>
void OnAttachedThread(Body body)
{
    std::thread([&] {
        GLibRunLoopDriver::AttachCurrentThread();
        body(*RunLoop::Current());
    }).join();
}

TEST(GLibRunLoopDriverTest, RunTurnsGLibAndPerformsPostsTimersAndGLibSourcesInOneLoop)
{
    OnAttachedThread([](RunLoop& loop) {
        std::vector<std::string> order;
        guint glibTimeout = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                static_cast<std::vector<std::string>*>(data)->push_back("glib");
                return G_SOURCE_REMOVE;
            },
            &order);
        const auto timer = loop.AddTimer(60ms, false, [&] { order.push_back("timer"); });
        // Posted before the run, so it comes first however late the other
        // thread starts; the later posts come from that thread while GLib
        // waits.
        loop.Post([&order] { order.push_back("posted"); });
        std::thread poster([&loop, &order] {
            std::this_thread::sleep_for(100ms);
            loop.Post([&loop, &order] {
                // A nested Run goes on turning the same loop.
                loop.Post([&loop, &order] {
                    order.push_back("nested");
                    loop.Stop();
                });
                loop.Run();
                order.push_back("after nested");
            });
            std::this_thread::sleep_for(50ms);
            loop.Stop();
        });
        loop.Run();
        poster.join();
        g_source_remove_by_user_data(&order);
        (void)glibTimeout;
        EXPECT_EQ(order, (std::vector<std::string>{"posted", "glib", "timer", "nested", "after nested"}));
    });
}

TEST(GLibRunLoopDriverTest, AThrowingClosureEndsTheRunWithItsException)
{
    OnAttachedThread([](RunLoop& loop) {
        loop.Post([] { throw std::runtime_error("boom"); });
        bool later = false;
        loop.Post([&] {
            later = true;
            loop.Stop();
        });
        EXPECT_THROW(loop.Run(), std::runtime_error);
        loop.Run();
        EXPECT_TRUE(later);
    });
}

}  // namespace
}  // namespace Platform
