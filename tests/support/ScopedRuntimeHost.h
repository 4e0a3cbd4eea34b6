#pragma once

// Binds a host for the runtime services' factories for the life of the
// object and puts back the one it replaced. Header-only.

#include <optional>
#include <utility>

#include "Runtime/RuntimeHost.h"

namespace TestSupport {

class ScopedRuntimeHost {
public:
    explicit ScopedRuntimeHost(RuntimeHost host) : m_replaced(RuntimeHost::Bind(std::move(host))) { }
    ~ScopedRuntimeHost() { RuntimeHost::Bind(std::move(m_replaced)); }

    ScopedRuntimeHost(const ScopedRuntimeHost&) = delete;
    ScopedRuntimeHost& operator=(const ScopedRuntimeHost&) = delete;

private:
    std::optional<RuntimeHost> m_replaced;
};

}  // namespace TestSupport
