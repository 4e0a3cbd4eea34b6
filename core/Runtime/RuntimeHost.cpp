/*
 * Keeps the one bound host behind a mutex and hands out copies, so a copy already taken does not
 * change when another is bound.
 */
#include "Runtime/RuntimeHost.h"

#include <mutex>
#include <utility>

namespace {

// Guards s_boundHost.
std::mutex s_mutex;
std::optional<RuntimeHost> s_boundHost;

}  // namespace

RuntimeHost RuntimeHost::Bound()
{
    std::lock_guard lock(s_mutex);
    return s_boundHost ? *s_boundHost : RuntimeHost();
}

std::optional<RuntimeHost> RuntimeHost::Bind(std::optional<RuntimeHost> host)
{
    std::lock_guard lock(s_mutex);
    std::swap(s_boundHost, host);
    return host;
}
