#pragma once

// The whole run of a test executable without the proxy variables of the
// shell that started it (ScopedProxyEnvironment, from before the first test
// to after the last): the tests talk to endpoints on this machine, which a
// proxy of the person's or the machine's would not reach. A test that
// means to go through a proxy names its own for its own life. Linking the
// object library proxy_free_environment registers it; an executable with a
// global environment of its own (MainObjectEnvironment) derives from it
// instead, so that the variables are put aside before anything else is set
// up and come back after everything else has gone.

#include <optional>

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

namespace TestSupport {

class ProxyFreeEnvironment : public testing::Environment {
public:
    void SetUp() override { m_noProxy.emplace(); }
    void TearDown() override { m_noProxy.reset(); }

private:
    std::optional<ScopedProxyEnvironment> m_noProxy;
};

}  // namespace TestSupport
