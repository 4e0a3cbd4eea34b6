// scripts/demo, the README's second command, run on this build with a folder
// of its own: the real program resolves, downloads, verifies, installs and
// launches the signed stand-in runtime, which talks to the program's bus, and
// the program closes when it ends.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedChildProcesses.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

TEST(DemoTest, RunsTheMainJobAndEndsWithZero)
{
    const std::filesystem::path folder = std::filesystem::path(QEL_BUILD_DIR) / "demo-e2e";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    environment.push_back("BUILD_DIR=" + std::string(QEL_BUILD_DIR));
    environment.push_back("QEL_DEMO_FOLDER=" + folder.string());
    const std::filesystem::path output = std::filesystem::path(QEL_BUILD_DIR) / "demo-e2e.out";
    Platform::ChildSetup setup;
    setup.environment = environment;
    setup.standardOutputFile = output.string();
    setup.standardErrorFile = output.string() + ".err";

    TestSupport::ScopedChildProcesses processes;
    Platform::ChildProcess* demo = processes.Start("/bin/bash", {std::string(QEL_SOURCE_DIR) + "/scripts/demo"}, setup);
    ASSERT_NE(demo, nullptr);
    ASSERT_TRUE(demo->WaitForExit(600000));
    const std::string printed = TestSupport::ReadFileText(output);
    EXPECT_EQ(demo->ExitStatus(), 0) << printed << TestSupport::ReadFileText(output.string() + ".err");

    // Each step of the program, in its log lines, the signature check on.
    EXPECT_THAT(printed,
        AllOf(HasSubstr("Added app to load queue: "), HasSubstr("Resolved 'stable' to the runtime version: 1.2.3.4"),
            HasSubstr("Downloading runtime from "),
            HasSubstr("verifyApplicationSignature missing. Using default value."),
            HasSubstr("Successfully installed the runtime."), HasSubstr("Launching the runtime/application: "),
            HasSubstr("Successfully loaded the app: "), HasSubstr("RUNTIME_MONITOR | Closing QEL"),
            HasSubstr("Exiting QEL... - Exit Code: 0")));
    EXPECT_THAT(printed, Not(HasSubstr("was disabled")));
    // The stand-in's arguments and its exchange with the program's bus.
    EXPECT_THAT(printed,
        AllOf(HasSubstr("arg --startup-url="), HasSubstr("\"type\":\"started\""), HasSubstr("\"type\":\"closed\""),
            HasSubstr("} -> RESP"), HasSubstr("\nexit 0\n"),
            HasSubstr("The stand-in ended and the program closed with 0.")));
}

}  // namespace
