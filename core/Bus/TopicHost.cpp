/*
 * Holds the two places a host can come from and picks one at each call, a testing host before the
 * main object's maker.
 */
#include "Bus/TopicHost.h"

#include <mutex>
#include <utility>

namespace {

// Guards s_testingHost and s_mainObjectHost.
std::mutex s_mutex;
std::optional<TopicHost> s_testingHost;
std::optional<std::function<TopicHost()>> s_mainObjectHost;

}  // namespace

TopicHost TopicHost::Current()
{
    // The maker is copied under the lock and run after its release, since s_mutex is not recursive
    // and a maker that came back here would deadlock.
    std::optional<std::function<TopicHost()>> mainObjectHost;
    {
        std::lock_guard lock(s_mutex);
        if (s_testingHost) {
            return *s_testingHost;
        }
        mainObjectHost = s_mainObjectHost;
    }
    return mainObjectHost ? (*mainObjectHost)() : TopicHost();
}

void TopicHost::BindMainObject(std::optional<std::function<TopicHost()>> maker)
{
    std::lock_guard lock(s_mutex);
    s_mainObjectHost = std::move(maker);
}

std::optional<TopicHost> TopicHost::SetForTesting(std::optional<TopicHost> host)
{
    std::lock_guard lock(s_mutex);
    std::swap(s_testingHost, host);
    return host;
}
