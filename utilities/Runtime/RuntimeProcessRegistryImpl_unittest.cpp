/*
 * Drives a registry with two recording observers and compares both the calls they get and the full
 * list of log lines. The fixture registers the observers before each test, and the test log
 * gathers what the registry writes, so an extra or missing line fails a test just as a wrong call
 * does.
 */
#include "Runtime/RuntimeProcessRegistryImpl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestLog.h"

namespace Runtime {
namespace {

// Printed as eight hex digits, so 0x1234 becomes 0x00001234 in the expected texts.
const util::SerializableProcessId kRegisteredPid(0x1234);
const Base::FixedVersion kRegisteredVersion(1, 2, 3, 4);
const std::string kLine = "RUNTIME_PROCESS_REGISTRY | ";

class RecordingObserver : public RuntimeProcessRegistryObserver {
public:
    void OnProcessStateChanged(Process::ProcessState state, Process::RuntimeProcessDetails details) override
    {
        // State and details are flattened into one string, so a single comparison of lists covers
        // state, id, version and order.
        calls.push_back(std::string(Process::ProcessStateToString(state)) + " " + Process::ToString(details));
    }
    std::vector<std::string> calls;
};

class RuntimeProcessRegistryImplTest : public testing::Test {
protected:
    RuntimeProcessRegistryImplTest()
    {
        // The registry keeps these addresses. The observers are declared after it but are already
        // constructed when this body runs.
        registry.AddObserver(&first);
        registry.AddObserver(&second);
    }

    TestSupport::TestLog log;
    RuntimeProcessRegistryImpl registry;
    RecordingObserver first;
    RecordingObserver second;
};

TEST_F(RuntimeProcessRegistryImplTest, StartedStoppingStoppedReachEveryObserverAndStoppedEndsTheRecord)
{
    registry.NotifyProcessStarted(kRegisteredPid, kRegisteredVersion);
    registry.NotifyProcessStarted(kRegisteredPid, Base::FixedVersion(9, 9, 9, 9));
    registry.NotifyProcessStateChanged(kRegisteredPid, Process::ProcessState::Stopping);
    EXPECT_EQ(registry.GetCurrentStateForPid(kRegisteredPid), Process::ProcessState::Stopping);
    EXPECT_EQ(registry.GetRuntimeVersionForPid(kRegisteredPid), kRegisteredVersion);
    registry.NotifyProcessStateChanged(kRegisteredPid, Process::ProcessState::Stopped);

    const std::vector<std::string> expected{"Started [PID: 0x00001234, version: 1.2.3.4]",
        "Stopping [PID: 0x00001234, version: 1.2.3.4]", "Stopped [PID: 0x00001234, version: 1.2.3.4]"};
    EXPECT_EQ(first.calls, expected);
    EXPECT_EQ(second.calls, expected);
    EXPECT_FALSE(registry.HasPid(kRegisteredPid));
    EXPECT_EQ(registry.GetCurrentStateForPid(kRegisteredPid), std::nullopt);
    EXPECT_EQ(registry.GetRuntimeVersionForPid(kRegisteredPid), std::nullopt);

    const std::vector<std::string> messages = log.Messages();
    // Seven lines: the lookups made while the process was known add none, and neither does HasPid,
    // which answers false without logging. The last two come from the lookups after Stopped.
    const std::vector<std::string> wanted{kLine + "NotifyProcessStarted - Adding 0x00001234",
        kLine + "SetProcessState - 0x00001234: Started -> Started",
        kLine + "NotifyProcessStarted - Process already present: 0x00001234",
        kLine + "SetProcessState - 0x00001234: Started -> Stopping",
        kLine + "SetProcessState - 0x00001234: Stopping -> Stopped",
        kLine + "GetCurrentStateForPid - Unable to retrieve state for unknown process with id 0x00001234",
        kLine + "GetRuntimeVersionForPid - Unable to retrieve version for unknown process with id 0x00001234"};
    EXPECT_EQ(messages, wanted);
}

TEST_F(RuntimeProcessRegistryImplTest, EmptyAndUnknownProcessIdsAreLoggedAndIgnored)
{
    const util::SerializableProcessId empty(0);
    registry.NotifyProcessStarted(empty, kRegisteredVersion);
    registry.NotifyProcessStateChanged(empty, Process::ProcessState::Stopping);
    // Each test has a fixture of its own, so the id started in the other test is unknown here.
    registry.NotifyProcessStateChanged(kRegisteredPid, Process::ProcessState::Stopped);
    EXPECT_FALSE(registry.HasPid(empty));
    EXPECT_EQ(registry.GetCurrentStateForPid(empty), std::nullopt);
    EXPECT_EQ(registry.GetRuntimeVersionForPid(empty), std::nullopt);

    EXPECT_TRUE(first.calls.empty());
    // Six calls but five lines, since HasPid is silent for an empty id too.
    const std::vector<std::string> wanted{kLine + "NotifyProcessStarted - Request to add empty process id ignored",
        kLine + "NotifyProcessStateChanged - Request to set empty process id to 'Stopping' ignored",
        kLine + "NotifyProcessStateChanged - Unknown process with id 0x00001234 set to: 'Stopped'",
        kLine + "GetCurrentStateForPid - Request to get state for empty process id ignored",
        kLine + "GetRuntimeVersionForPid - Request to get version for empty process id ignored"};
    EXPECT_EQ(log.Messages(), wanted);
}

}  // namespace
}  // namespace Runtime
