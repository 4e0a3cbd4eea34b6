// The real program on a desktop session (a private X server, DISPLAY set, no
// "--no-ui"): its dialogs are windows, answered with keys as a person would.

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppConfigUrl.h"
#include "DesktopTest.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "StandInApplication.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kWindowTimeout = 90s;
constexpr int kRunTimeoutMs = 60000;

class DesktopSessionTest : public TestSupport::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (m_display) {
            m_runs.SetDisplay(m_display->Name());
        }
    }

    // The runs end before the display does.
    TestSupport::ProgramRuns m_runs;
};

TEST_F(DesktopSessionTest, AFirstLoadShowsTheDownloadWindowUntilTheRuntimeIsThereAndClosesIt)
{
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    // The archive takes eight seconds to arrive.
    m_runs.Server().SetRuntimeFault("release", "slow");
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    standIn.Trust(bundle);
    TestSupport::ProgramRun& run =
        m_runs.Start({"--config=" + standIn.ManifestUrl(), "--disable-self-install"}, bundle);

    const std::string title = std::string("Fetching runtime ") + TestSupport::StandInApplication::kVersion;
    ASSERT_FALSE(m_display->WaitForWindow(title, kWindowTimeout).empty()) << m_runs.ProgramLog() << run.Stderr();
    Screenshot("program-download");
    EXPECT_TRUE(m_display->WaitUntilGone(title, kWindowTimeout));
    // The runtime was installed and started.
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return fs::exists(standIn.RecordFile()); }, kWindowTimeout))
        << m_runs.ProgramLog();
    EXPECT_TRUE(run.IsRunning());
    const std::string log = m_runs.ProgramLog();
    EXPECT_THAT(log, HasSubstr("Dialogs are shown on the desktop"));
    EXPECT_THAT(log, HasSubstr("Successfully installed the runtime."));
}

TEST_F(DesktopSessionTest, ARemovalQuestionConfirmedRemovesTheApplicationAndEscapeLeavesIt)
{
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "dismissed");
        const std::string name = confirm ? "confirmed" : "dismissed";
        TestSupport::WriteFileText(
            m_runs.Server().FilesFolder() / (name + ".json"), R"({"runtime": {"version": "20.1.1.1"}})");
        const std::string url = m_runs.Server().HttpsUrl("/files/" + name + ".json");
        const fs::path installFolder = m_runs.DataFolder() / "apps" / QEL::HashAppConfigUrl(UTF8ToWide(url));
        TestSupport::WriteFileTextInNewFolders(installFolder / "config.json", "{}");

        TestSupport::ProgramRun& run = m_runs.Start({"--remove-app", "--disable-self-install", "--config=" + url});
        const std::string question = m_display->WaitForWindow("Remove Corvane application", kWindowTimeout);
        ASSERT_FALSE(question.empty()) << m_runs.ProgramLog() << run.Stderr();
        if (confirm) {
            Screenshot("program-removal-question");
        }
        // Return presses the default button, "Yes".
        ASSERT_TRUE(m_display->PressKey(question, confirm ? "Return" : "Escape"));
        const std::string outcome = m_display->WaitForWindow("Corvane application removed", kWindowTimeout);
        ASSERT_FALSE(outcome.empty()) << m_runs.ProgramLog();
        ASSERT_TRUE(m_display->PressKey(outcome, "Return"));
        ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
        EXPECT_EQ(fs::exists(installFolder), !confirm) << m_runs.ProgramLog();
    }
}

}  // namespace
