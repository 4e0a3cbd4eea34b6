// --runtime-health-check against the local release endpoint: the stand-in
// runtime is started with a temporary manifest, asked to test itself, and
// its results are logged; no manifest outlives the run.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"

namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;

constexpr int kCheckRunTimeoutMs = 90000;
constexpr char kVersion[] = "29.1.2.3";

using TestSupport::AsSeenByParent;

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Hands the path back so that a member initializer can create the folder and store it in one step;
// a folder that already exists is no error.
std::filesystem::path MadeFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    return folder;
}

class RuntimeHealthCheckTest : public testing::Test {
protected:
    // The body runs after every member initializer, so the bundle copy that Trust works on already
    // exists here.
    RuntimeHealthCheckTest()
    {
        m_runs.Configuration().SetText("Settings", "assetsUrl", m_runs.Server().HttpsUrl("/release/"));
        m_standIn.PublishRuntime(kVersion);
        m_standIn.Trust(m_bundle);
    }

    // Runs the check of the version to its end.
    TestSupport::ProgramRun& RunCheck(const std::string& version, bool noUi = true)
    {
        std::vector<std::string> arguments = {"--runtime-health-check=" + version, "--disable-self-install"};
        if (noUi) {
            arguments.push_back("--no-ui");
        }
        TestSupport::ProgramRun& run = m_runs.Start(arguments, m_bundle);
        // A timeout is recorded as a failure but does not stop the test, so the caller still gets
        // the run and its own checks follow.
        EXPECT_TRUE(run.WaitForExit(kCheckRunTimeoutMs)) << m_runs.ProgramLog();
        return run;
    }

    // Declared first because the members below are initialized from it, in declaration order;
    // moving it down would have them use it unconstructed.
    TestSupport::ProgramRuns m_runs;
    // The program's temporary folder, where the manifest is written.
    std::filesystem::path m_temporary = MadeFolder(m_runs.Home() / "temporary");
    // The pointer is into m_temporary's own text, so that member has to stay declared above this
    // one, to be built earlier and destroyed later.
    TestSupport::ScopedEnvironment m_environment{{{"TMPDIR", m_temporary.c_str()}}};
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    std::filesystem::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
};

TEST_F(RuntimeHealthCheckTest, TheStandInIsAskedAndItsResultsLogged)
{
    const std::string bus = (m_runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string();
    // One item passes and one fails with an error text, so both forms of the logged line are
    // produced.
    m_standIn.SetScript("record " + m_standIn.RecordFile().string() + "\nlisten " +
        (m_runs.Home() / "runtime.sock").string() +
        "\nhealth-check [{\"type\":\"gpu\",\"description\":\"GPU\",\"error\":\"\",\"status\":\"passed\"},"
        "{\"type\":\"net\",\"description\":\"Network\",\"error\":\"offline\",\"status\":\"failed\"}]\n"
        "event " +
        bus + " started\n");
    TestSupport::ProgramRun& run = RunCheck(kVersion);
    // The failed Network item does not change the status: results are reported, and the run still
    // ends with 0.
    EXPECT_EQ(run.ExitStatus(), 0) << m_runs.ProgramLog();

    const std::string log = m_runs.ProgramLog();
    // The status is logged in capitals with the error after it; GPU's error is empty, which leaves
    // the space before the newline in the first pattern.
    EXPECT_EQ(Count(log, "Healthcheck response item: "), 2u) << log;
    // Each line carries the health-check application's log prefix.
    EXPECT_THAT(log,
        AllOf(ContainsRegex("FALLBACK_RESOLVER \\| [0-9]+ \\| Healthcheck response item: GPU \\[PASSED\\] \n"),
            ContainsRegex(
                "FALLBACK_RESOLVER \\| [0-9]+ \\| Healthcheck response item: Network \\[FAILED\\] offline\n")));
    const auto record = TestSupport::ReadRuntimeRecord(m_standIn.RecordFile());
    // Fatal because begin() is dereferenced next; it also shows that the runtime was started
    // exactly once.
    ASSERT_EQ(record.size(), 1u);
    const TestSupport::RecordedRuntime& runtime = record.begin()->second;
    // Joined into one text, so the two actions are found whichever messages carry them.
    std::string received;
    for (const std::string& message : runtime.received) {
        received += message + "\n";
    }
    EXPECT_THAT(received,
        AllOf(HasSubstr("\"action\":\"perform-runtime-health-check\""), HasSubstr("\"action\":\"close-app\"")));
    EXPECT_EQ(runtime.end, "exit 0");
    EXPECT_TRUE(std::filesystem::is_empty(m_temporary));
}

TEST_F(RuntimeHealthCheckTest, ARuntimeBelowTheMinimalVersionIsNotStarted)
{
    // Without --no-ui, the refusal is looked for on standard error instead of in the log.
    TestSupport::ProgramRun& run = RunCheck("28.0.0.0", false);
    EXPECT_EQ(run.ExitStatus(), AsSeenByParent(130));
    EXPECT_THAT(run.Stderr(),
        HasSubstr("Health check failed for runtime '28.0.0.0': Minimal supported runtime version "
                  "is '29.0.0.0'\n"));
    EXPECT_TRUE(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_temporary));
}

TEST_F(RuntimeHealthCheckTest, AnUnpublishedVersionEndsWithTheLoadsStatus)
{
    TestSupport::ProgramRun& run = RunCheck("29.9.9.9");
    // A parent sees only the low eight bits of an exit status, so 305 arrives as 305 - 256 = 49.
    // The version passes the minimum, and the run fails later, when the runtime is loaded.
    EXPECT_EQ(run.ExitStatus(), AsSeenByParent(305)) << m_runs.ProgramLog();
    EXPECT_TRUE(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_temporary)) << m_runs.ProgramLog();
}

}  // namespace
