// The real program on a desktop session (a private X server, DISPLAY set, no
// "--no-ui"): its dialogs are windows, answered with keys as a person would.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// A loaded machine takes long to draw a first window.
constexpr auto kSessionWindowTimeout = 180s;
using TestSupport::kRunTimeoutMs;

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

// The lines of the download window's record (ProgramRuns::DownloadRecord).
std::vector<std::string> RecordLines(const fs::path& record)
{
    std::vector<std::string> lines;
    std::istringstream text(TestSupport::ReadFileText(record));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The bytes and the total of a "bar <received> <total>" line with a known
// total; none for another line.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Bar(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    if (words >> word && word == "bar" && words >> received >> total) {
        return std::make_pair(received, total);
    }
    return std::nullopt;
}

TEST_F(DesktopSessionTest, AFirstLoadShowsTheDownloadWindowMovingToTheEndThenClosesIt)
{
    TestSupport::StandInApplication standIn(m_runs, m_runs.Home() / "stand-in");
    // Half of the archive arrives at once, the rest once the test has seen
    // the window, however slowly the machine shows it.
    m_runs.Server().SetRuntimeFault("release", "held");
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps");
    standIn.Trust(bundle);
    TestSupport::ProgramRun& run =
        m_runs.Start({"--config=" + standIn.ManifestUrl(), "--disable-self-install"}, bundle);

    const std::string title = std::string("Fetching runtime ") + TestSupport::StandInApplication::kVersion;
    ASSERT_FALSE(m_display->WaitForWindow(title, kSessionWindowTimeout).empty()) << m_runs.ProgramLog() << run.Stderr();
    const auto halfShown = [&] {
        const std::vector<std::string> lines = RecordLines(m_runs.DownloadRecord());
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            const auto bar = Bar(line);
            return bar && bar->first > 0 && bar->first < bar->second;
        });
    };
    ASSERT_TRUE(TestSupport::RunLoopUntil(halfShown, kSessionWindowTimeout))
        << TestSupport::ReadFileText(m_runs.DownloadRecord());
    Screenshot("program-download");
    m_runs.Server().OpenRuntimeGate("release");
    EXPECT_TRUE(m_display->WaitUntilGone(title, kSessionWindowTimeout));

    // The window opened, its bar only moved forward and reached the total,
    // and it closed after that.
    const std::vector<std::string> lines = RecordLines(m_runs.DownloadRecord());
    ASSERT_GE(lines.size(), 3u) << TestSupport::ReadFileText(m_runs.DownloadRecord());
    EXPECT_EQ(lines.front(), "open " + title);
    EXPECT_EQ(lines.back(), "close");
    std::uint64_t shown = 0;
    std::optional<std::uint64_t> total;
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        const auto bar = Bar(lines[index]);
        ASSERT_TRUE(bar) << lines[index];
        EXPECT_GE(bar->first, shown) << lines[index];
        EXPECT_EQ(bar->second, total.value_or(bar->second)) << lines[index];
        shown = bar->first;
        total = bar->second;
    }
    EXPECT_EQ(shown, total) << "the bar ends full";

    // The runtime was installed and started.
    EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return fs::exists(standIn.RecordFile()); }, kSessionWindowTimeout))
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
        const std::string question = m_display->WaitForWindow("Remove Corvane application", kSessionWindowTimeout);
        ASSERT_FALSE(question.empty()) << m_runs.ProgramLog() << run.Stderr();
        if (confirm) {
            Screenshot("program-removal-question");
        }
        // Return presses the default button, "Yes".
        ASSERT_TRUE(m_display->PressKey(question, confirm ? "Return" : "Escape"));
        const std::string outcome = m_display->WaitForWindow("Corvane application removed", kSessionWindowTimeout);
        ASSERT_FALSE(outcome.empty()) << m_runs.ProgramLog();
        ASSERT_TRUE(m_display->PressKey(outcome, "Return"));
        ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
        EXPECT_EQ(fs::exists(installFolder), !confirm) << m_runs.ProgramLog();
    }
}

// On a plain X session (no desktop environment named), xdg-open reads the
// program's desktop entry itself: a cvns link it opens starts the program
// that registered itself for the scheme, with the link.
TEST_F(DesktopSessionTest, XdgOpenOfALinkStartsTheRegisteredProgram)
{
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Applications");
    TestSupport::ProgramRun& install = m_runs.Start({"--only-self-install", "--no-ui"}, bundle);
    ASSERT_TRUE(install.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(install.ExitStatus(), 3) << m_runs.ProgramLog();
    for (const char* desktop : {"DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) {
        m_runs.SetVariable(desktop, "");
    }

    const std::string https = m_runs.Server().HttpsUrl("/files/linked.json");
    const std::string link = "cvns" + https.substr(https.find(':'));
    TestSupport::ProgramRun& open = m_runs.StartCommand(TestSupport::XvfbDisplay::ToolPath("xdg-open"), {link});
    // The copy xdg-open starts says what it received and hands the link to a
    // copy of its own.
    ASSERT_TRUE(open.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(open.ExitStatus(), 0) << open.Stderr();
    EXPECT_THAT(open.Stderr(), HasSubstr("Received cvn(s) link: " + link));
    const std::string handled = "Command line arguments : --config=" + link;
    EXPECT_TRUE(TestSupport::RunLoopUntil(
        [&] { return m_runs.ProgramLog().find(handled) != std::string::npos; }, kSessionWindowTimeout))
        << m_runs.ProgramLog();
}

}  // namespace
