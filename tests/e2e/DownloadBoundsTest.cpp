// Runtime archives that pass the bounds of a download to a file, served by
// the local release endpoint to runs of the real program: one declaring more
// bytes than a download may take, one whose length stands beside a chunked
// transfer coding, one trickling below the floor of a download's whole
// average, a 404 whose body never ends, and an unasked 101 Switching
// Protocols followed by bytes that never end. Each ends the download as a
// failed download does, the runtime never starts, and the runtimes folder is
// left empty (no archive, no staging folder).

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileText.h"
#include "ProgramRuns.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "platform/Http/HttpTransport.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::IsEmpty;

using TestSupport::kRunTimeoutMs;

class DownloadBoundsTest : public testing::Test {
protected:
    void SetUp() override { m_standIn.Trust(m_bundle); }

    // Starts the program on the stand-in's manifest with the runtime archive
    // broken as the fault says, and waits for it to end; a run that installed
    // the runtime keeps running, so one that does not end fails the test and
    // is killed.
    std::optional<int> RunWithFault(const std::string& fault)
    {
        m_runs.Server().SetRuntimeFault("release", fault);
        TestSupport::ProgramRun& run =
            m_runs.Start({"--config=" + m_standIn.ManifestUrl(), "--no-ui", "--disable-self-install"}, m_bundle);
        if (!m_runs.WaitForEnd(run)) {
            ADD_FAILURE() << "the run did not end\n" << m_runs.ProgramLog();
            run.Signal(SIGKILL);
            run.WaitForExit(kRunTimeoutMs);
        }
        return run.ExitStatus();
    }

    // The log says why the download failed (its line of ERROR VERBOSE).
    void ExpectAFailedDownloadAndNothingLeft(const std::string& why)
    {
        const std::string log = m_runs.ProgramLog();
        EXPECT_THAT(log, HasSubstr("ERROR | VERBOSE | " + why)) << log;
        EXPECT_THAT(log, HasSubstr("ERROR | VERBOSE | Failed to fetch runtime.")) << log;
        EXPECT_THAT(log, HasSubstr("INFO | VERBOSE | Failed to install the runtime.")) << log;
        ASSERT_TRUE(fs::is_directory(m_runtimes));
        EXPECT_THAT(TestSupport::EntryNames(m_runtimes), IsEmpty());
        EXPECT_THAT(TestSupport::ReadRuntimeRecord(m_standIn.RecordFile()), IsEmpty());
    }

    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn{m_runs, m_runs.Home() / "stand-in"};
    const fs::path m_bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    const fs::path m_runtimes = m_runs.Home() / "Corvane" / "runtime";
};

// An archive declaring 5.5 GB is refused by its declared length before a
// byte of it is written.
TEST_F(DownloadBoundsTest, AnArchiveDeclaringMoreThanTheBoundIsRefusedBeforeItIsWritten)
{
    EXPECT_EQ(RunWithFault("huge-length"), 305 & 0xff) << m_runs.ProgramLog();
    ExpectAFailedDownloadAndNothingLeft(
        "The runtime download ended early: the response declares a body of 5500000000 bytes, more than " +
        std::to_string(Platform::HttpTransport::kMaxDownloadBytes));
}

// An archive that declares its length beside a chunked transfer coding has
// no length the transfer goes by: it is refused at its headers, as one that
// declares none.
TEST_F(DownloadBoundsTest, AnArchiveWhoseLengthStandsBesideChunksIsRefusedAtItsHeaders)
{
    EXPECT_EQ(RunWithFault("chunked-length"), 305 & 0xff) << m_runs.ProgramLog();
    ExpectAFailedDownloadAndNothingLeft("The runtime download ended early: the response declares no length");
}

// An archive sent at 2 KiB/s keeps above the low-speed bound of every
// window, but not above the floor of the whole average: it ends once the
// grace period (a second, by the test-only variable) has passed.
TEST_F(DownloadBoundsTest, AnArchiveTricklingBelowTheFloorEndsAfterTheGracePeriod)
{
    m_runs.SetVariable(Platform::HttpTransport::kDownloadFloorGraceTestVariable, "1000");
    EXPECT_EQ(RunWithFault("trickle"), 305 & 0xff) << m_runs.ProgramLog();
    ExpectAFailedDownloadAndNothingLeft(
        "The runtime download ended early: fewer than 32768 bytes a second on average in ");
}

// An archive answered with 404 and a body that never ends, sent as fast as
// it is read: the body is not read, and the 404 fails the download at once.
TEST_F(DownloadBoundsTest, AnArchiveAnswered404WithAnEndlessBodyFailsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunWithFault("get-404-endless"), 305 & 0xff) << m_runs.ProgramLog();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ExpectAFailedDownloadAndNothingLeft("HTTP status not 200, received status: 404");
}

// An archive answered with a 101 Switching Protocols that the program did
// not ask for, then bytes that never end: a final answer other than 200, so
// they are not read, and the 101 fails the download at once.
TEST_F(DownloadBoundsTest, AnArchiveAnsweredWithAnUnasked101FailsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunWithFault("get-101-endless"), 305 & 0xff) << m_runs.ProgramLog();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ExpectAFailedDownloadAndNothingLeft("HTTP status not 200, received status: 101");
}

}  // namespace
