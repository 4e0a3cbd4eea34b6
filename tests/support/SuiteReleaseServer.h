#pragma once

// One local release endpoint for all the tests of a suite: a fixture that
// derives from this reaches it through Server(). It is started before the
// suite's first test and stopped after its last; a fixture with suite
// set-up of its own calls these two from it.

#include <gtest/gtest.h>

#include <optional>

#include "ReleaseServer.h"

namespace TestSupport {

class SuiteReleaseServer : public testing::Test {
public:
    static void SetUpTestSuite() { s_server.emplace(); }
    static void TearDownTestSuite() { s_server.reset(); }

protected:
    static ReleaseServer& Server() { return *s_server; }

private:
    static inline std::optional<ReleaseServer> s_server;
};

}  // namespace TestSupport
