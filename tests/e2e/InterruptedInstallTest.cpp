// A run of the real program killed (SIGKILL) while it downloads a runtime
// leaves its staging folder in the runtimes folder; the next start removes
// it, and only it: the folders of running processes stay.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::UnorderedElementsAre;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;

class InterruptedInstallTest : public testing::Test {
protected:
    void SetUp() override { m_standIn.Trust(m_bundle); }

    TestSupport::ProgramRun& Start()
    {
        return m_runs.Start({"--config=" + m_standIn.ManifestUrl(), "--no-ui", "--disable-self-install"}, m_bundle);
    }

    // The staging folder of an install in the runtimes folder: a name that is
    // not the version's and not one the test made.
    std::optional<fs::path> StagingFolder(const std::string& kept) const
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_runtimes, error)) {
            const std::string name = entry.path().filename().string();
            if (name != TestSupport::StandInApplication::kVersion && name != kept && entry.is_directory()) {
                return entry.path();
            }
        }
        return std::nullopt;
    }

    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    const fs::path m_runtimes = m_runs.Home() / "Corvane" / "runtime";
};

TEST_F(InterruptedInstallTest, TheNextStartRemovesTheStagingFolderOfAKilledInstall)
{
    // A staging folder named after a running process (this test's).
    const std::string kept = "qel-" + std::to_string(getpid()) + "-running";
    fs::create_directories(m_runtimes / kept);
    TestSupport::WriteFileText(m_runtimes / kept / "archive", "in use");

    // Half the archive arrives, then a byte a second: the install is killed
    // half-way.
    m_runs.Server().SetRuntimeFault("release", "held");
    TestSupport::ProgramRun& killed = Start();
    std::optional<fs::path> staging;
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] {
            staging = StagingFolder(kept);
            return staging && !fs::is_empty(*staging);
        },
        kTimeout))
        << m_runs.ProgramLog();
    ASSERT_TRUE(killed.Signal(SIGKILL));
    ASSERT_TRUE(killed.WaitForExit(kRunTimeoutMs));
    ASSERT_TRUE(fs::exists(*staging));

    m_runs.Server().SetRuntimeFault("release", "");
    TestSupport::ProgramRun& next = Start();
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] { return !TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()).empty() || !next.IsRunning(); }, kTimeout))
        << m_runs.ProgramLog();
    EXPECT_THAT(m_runs.ProgramLog(),
        HasSubstr(
            "RUNTIME_MANAGER | Removing the staging folder of an interrupted install '" + staging->string() + "'"));
    EXPECT_THAT(
        TestSupport::EntryNames(m_runtimes), UnorderedElementsAre(TestSupport::StandInApplication::kVersion, kept));
    EXPECT_EQ(TestSupport::ReadFileText(m_runtimes / kept / "archive"), "in use");
    EXPECT_TRUE(next.Signal(SIGTERM));
    EXPECT_TRUE(next.WaitForExit(kRunTimeoutMs));
}

}  // namespace
