// The GTK presenter's dialogs on a private X server: each kind is shown by a
// small program, looked at (its window by title, a screenshot kept under the
// build folder) and answered with keys, or with the window manager's close
// button, as a person would.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopTest.h"
#include "FileText.h"
#include "PackRuntime.h"
#include "ReleaseServer.h"
#include "ScopedChildProcesses.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TestSupport::XvfbDisplay;

constexpr auto kWindowTimeout = 60s;
constexpr int kExitTimeoutMs = 60000;

class DesktopDialogsTest : public TestSupport::DesktopTest {
protected:
    // Starts a dialog program on the display.
    Platform::ChildProcess* Show(const fs::path& program, const std::vector<std::string>& arguments)
    {
        Platform::ChildSetup setup;
        setup.environment = {"DISPLAY=" + m_display->Name(), "HOME=" + m_folder.Path().string(), "NO_AT_BRIDGE=1",
            "GSETTINGS_BACKEND=memory", "TZ=UTC"};
        setup.standardOutputFile = Output().string();
        setup.standardErrorFile = (m_folder.Path() / "stderr").string();
        return m_programs.Start(program, arguments, setup);
    }

    // What the program printed, once it has ended.
    std::string Printed(Platform::ChildProcess* program) const
    {
        EXPECT_TRUE(program->WaitForExit(kExitTimeoutMs));
        EXPECT_EQ(program->ExitStatus(), 0) << TestSupport::ReadFileText(m_folder.Path() / "stderr");
        return TestSupport::ReadFileText(Output());
    }

    fs::path Output() const { return m_folder.Path() / "stdout"; }

    TestSupport::TempFolder m_folder;
    // The programs end before the display does.
    TestSupport::ScopedChildProcesses m_programs;
};

TEST_F(DesktopDialogsTest, AQuestionAnswersTheButtonPressedOrDismissed)
{
    const struct {
        std::vector<std::string> keys;
        const char* printed;
    } cases[] = {
        {{"Return"}, "answer 0\n"},  // the first button is the default
        {{"Tab", "Return"}, "answer 1\n"},  // the buttons in order
        {{"Escape"}, "dismissed\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.keys.front() + " " + each.keys.back());
        Platform::ChildProcess* program = Show(
            QEL_GTK_QUESTION, {"warning", "Remove app", "Remove \"Demo\"?", "Its data is deleted.", "Remove", "Keep"});
        const std::string window = m_display->WaitForWindow("Remove app", kWindowTimeout);
        ASSERT_FALSE(window.empty());
        if (&each == &cases[0]) {
            Screenshot("question");
        }
        for (const std::string& key : each.keys) {
            ASSERT_TRUE(m_display->PressKey(window, key));
        }
        EXPECT_EQ(Printed(program), each.printed);
        EXPECT_TRUE(m_display->WaitUntilGone("Remove app", kWindowTimeout));
    }
}

TEST_F(DesktopDialogsTest, TheProgramDismissingAQuestionClosesItsWindow)
{
    Platform::ChildProcess* program = Show(QEL_GTK_QUESTION,
        {"--dismiss-on-sigusr1", "critical", "Load failed", "The runtime could not start.", "", "Retry", "Cancel"});
    ASSERT_FALSE(m_display->WaitForWindow("Load failed", kWindowTimeout).empty());
    ASSERT_EQ(kill(program->Pid(), SIGUSR1), 0);
    EXPECT_EQ(Printed(program), "dismissed\n");
    EXPECT_TRUE(m_display->WaitUntilGone("Load failed", kWindowTimeout));
}

TEST_F(DesktopDialogsTest, AMessageBoxShownOnTheGtkThreadReturnsOnceOkWasPressed)
{
    Platform::ChildProcess* program = Show(QEL_GTK_MESSAGE_BOX, {"error", "Runtime 1.2.3.4 failed to start"});
    const std::string window = m_display->WaitForWindow("gtk_message_box", kWindowTimeout);
    ASSERT_FALSE(window.empty());
    Screenshot("message-box");
    EXPECT_TRUE(program->IsRunning());
    ASSERT_TRUE(m_display->PressKey(window, "Return"));
    EXPECT_EQ(Printed(program), "closed\n");
}

// However a person closes the download window (its Cancel button, Escape,
// the window manager's Alt+F4 or its close button), the install ends as
// cancelled and leaves no partial file.
TEST_F(DesktopDialogsTest, CancellingOrClosingTheDownloadWindowEndsTheInstallAsCancelledWithNoPartialFile)
{
    ASSERT_TRUE(m_display->StartWindowManager());
    TestSupport::ReleaseServer server;
    TestSupport::PackRuntime(
        TestSupport::RuntimePackage("1.2.3.4"), nullptr, server.RuntimeArchivePath("desktop", "1.2.3.4"));
    // Half the archive arrives, then nothing: the window waits at 50%.
    server.SetRuntimeFault("desktop", "stalled");
    const XvfbDisplay& display = *m_display;
    const struct {
        const char* way;
        std::function<bool(const std::string& window)> close;
    } ways[] = {
        // The Cancel button has the focus.
        {"Cancel", [&](const std::string& window) { return display.PressKey(window, "Return"); }},
        {"Escape", [&](const std::string& window) { return display.PressKey(window, "Escape"); }},
        {"Alt+F4", [&](const std::string& window) { return display.PressKey(window, "alt+F4"); }},
        {"close button", [&](const std::string& window) { return display.ClickCloseButton(window); }},
    };
    for (const auto& each : ways) {
        SCOPED_TRACE(each.way);
        const fs::path runtimes = m_folder.Path() / ("runtimes " + std::string(each.way));
        Platform::ChildProcess* program =
            Show(QEL_GTK_RUNTIME_DOWNLOAD, {server.HttpUrl("/desktop/"), "1.2.3.4", runtimes.string()});
        const std::string window = m_display->WaitForWindow("Fetching runtime 1.2.3.4", kWindowTimeout);
        ASSERT_FALSE(window.empty());
        // Time for the first half to be drawn.
        std::this_thread::sleep_for(500ms);
        if (&each == &ways[0]) {
            Screenshot("download");
        }
        ASSERT_TRUE(each.close(window));
        EXPECT_EQ(Printed(program), "status 318\n");
        EXPECT_TRUE(m_display->WaitUntilGone("Fetching runtime 1.2.3.4", kWindowTimeout));
        EXPECT_TRUE(!fs::exists(runtimes) || fs::is_empty(runtimes));
    }
}

// A box with a short text is still wide enough for the window manager's title
// bar to show its whole title; its close button closes it.
TEST_F(DesktopDialogsTest, ASmallErrorBoxShowsItsWholeTitle)
{
    ASSERT_TRUE(m_display->StartWindowManager());
    Platform::ChildProcess* program = Show(QEL_GTK_MESSAGE_BOX, {"error", "Failed removing."});
    const std::string window = m_display->WaitForWindow("gtk_message_box", kWindowTimeout);
    ASSERT_FALSE(window.empty());
    Screenshot("small-error-box");
    ASSERT_TRUE(m_display->ClickCloseButton(window));
    EXPECT_EQ(Printed(program), "closed\n");
}

}  // namespace
