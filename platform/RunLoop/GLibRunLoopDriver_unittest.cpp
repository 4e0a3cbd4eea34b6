#include "platform/RunLoop/GLibRunLoopDriver.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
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
        // Each step starts the next, so the order holds however the threads
        // are scheduled: a post adds a GLib timeout, which adds a timer of the
        // loop, whose firing lets another thread post while GLib waits; that
        // post runs a nested Run, and its end lets the other thread stop the
        // loop.
        struct Steps {
            explicit Steps(RunLoop& runLoop) : loop(&runLoop) { }
            RunLoop* loop;
            std::vector<std::string> order;
            std::unique_ptr<RunLoopTimer> timer;
            std::promise<void> timerFired;
            std::promise<void> nestedEnded;
        } steps(loop);
        // A post starts it all: it adds the GLib timeout.
        loop.Post([&steps] {
            steps.order.push_back("posted");
            g_timeout_add(
                20,
                [](gpointer data) -> gboolean {
                    auto* steps = static_cast<Steps*>(data);
                    steps->order.push_back("glib");
                    steps->timer = steps->loop->AddTimer(20ms, false, [steps] {
                        steps->order.push_back("timer");
                        steps->timerFired.set_value();
                    });
                    return G_SOURCE_REMOVE;
                },
                &steps);
        });
        std::thread poster([&steps] {
            steps.timerFired.get_future().wait();
            steps.loop->Post([&steps] {
                // A nested Run goes on turning the same loop.
                steps.loop->Post([&steps] {
                    steps.order.push_back("nested");
                    steps.loop->Stop();
                });
                steps.loop->Run();
                steps.order.push_back("after nested");
                steps.nestedEnded.set_value();
            });
            steps.nestedEnded.get_future().wait();
            steps.loop->Stop();
        });
        loop.Run();
        poster.join();
        g_source_remove_by_user_data(&steps);
        EXPECT_EQ(steps.order, (std::vector<std::string>{"posted", "glib", "timer", "nested", "after nested"}));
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
