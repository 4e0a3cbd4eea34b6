/*
 * Takes one registry through an unmatched release and then two keep-alives taken and given back,
 * checking the answers, the reported assertion and the log.
 */
#include "Runtime/QelKeepAliveRegistry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "TestLog.h"

namespace Runtime {
namespace {

TEST(QelKeepAliveRegistryTest, CountsKeepAlivesAndNeverGoesBelowZero)
{
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    QelKeepAliveRegistryImpl registry;

    registry.RemoveKeepAlive();
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "keep_alive_count_ > 0u");
    EXPECT_FALSE(registry.HasKeepAlive());

    registry.AddKeepAlive();
    registry.AddKeepAlive();
    registry.RemoveKeepAlive();
    EXPECT_TRUE(registry.HasKeepAlive());
    registry.RemoveKeepAlive();
    EXPECT_FALSE(registry.HasKeepAlive());

    // One line for each of the five add and remove calls, the refused release included as "0 ->
    // 0"; HasKeepAlive logs nothing, so the checks in between leave no trace here.
    const std::vector<std::string> wanted{"RUNTIME_MONITOR | Keep alive count: 0 -> 0",
        "RUNTIME_MONITOR | Keep alive count: 0 -> 1", "RUNTIME_MONITOR | Keep alive count: 1 -> 2",
        "RUNTIME_MONITOR | Keep alive count: 2 -> 1", "RUNTIME_MONITOR | Keep alive count: 1 -> 0"};
    EXPECT_EQ(log.Messages(), wanted);
}

}  // namespace
}  // namespace Runtime
