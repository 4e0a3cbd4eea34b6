// The program's start-up as a user or another program sees it: exit
// statuses, standard output, the program log and the analytics endpoint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProgramRuns.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

constexpr int kRunTimeoutMs = 60000;

class StartUpTest : public testing::Test {
protected:
    // Runs the program with the arguments until it ends.
    TestSupport::ProgramRun& RunToEnd(const std::vector<std::string>& arguments)
    {
        TestSupport::ProgramRun& run = m_runs.Start(arguments);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs)) << "still running: " << testing::PrintToString(arguments);
        return run;
    }

    TestSupport::ProgramRuns m_runs;
};

TEST_F(StartUpTest, VersionWithoutUi)
{
    TestSupport::ProgramRun& run = RunToEnd({"--version", "--no-ui"});
    EXPECT_EQ(run.ExitStatus(), 102);
    EXPECT_THAT(run.Stdout(), MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
