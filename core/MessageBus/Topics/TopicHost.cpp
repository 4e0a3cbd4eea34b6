/*
 * Chooses the host that topic delegates work with: one set by a test comes first, then the main
 * object's, and without either a default-constructed one.
 */
#include "MessageBus/Topics/TopicHost.h"

#include <mutex>
#include <utility>

#include "CorvaneQEL.h"

namespace {

// Guards s_testingHost.
std::mutex s_mutex;
std::optional<TopicHost> s_testingHost;

}  // namespace

TopicHost TopicHost::Current()
{
    {
        std::lock_guard lock(s_mutex);
        if (s_testingHost) {
            return *s_testingHost;
        }
    }
    // Asked after the lock is released, so GetTopicHost never runs under s_mutex.
    CorvaneQEL* mainObject = CorvaneQEL::GetInstance();
    return mainObject ? mainObject->GetTopicHost() : TopicHost();
}

// Returns the previous host, which lets the caller put it back later.
std::optional<TopicHost> TopicHost::SetForTesting(std::optional<TopicHost> host)
{
    std::lock_guard lock(s_mutex);
    std::swap(s_testingHost, host);
    return host;
}
