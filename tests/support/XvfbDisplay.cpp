/*
 * Runs Xvfb as a child process, learns the display's number from a file the server's output goes
 * to, and drives that display with command-line tools, each started as a child of its own. RunTool
 * is the shared path: it points a tool at the display, waits for it and hands back its status and
 * text, which the callers parse. The window id from WaitForWindow feeds PressKey and
 * ClickCloseButton; the latter measures a title bar, so StartWindowManager has to come first.
 * Readiness is found by polling, and a server or window manager that fails to start is reported as
 * a test failure.
 */
#include "XvfbDisplay.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "FileText.h"

namespace TestSupport {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kToolTimeoutMs = 20000;

// The title as an exact-match extended regular expression for xdotool.
std::string ExactTitlePattern(const std::string& title)
{
    // The anchors keep longer titles from matching, and the escapes keep punctuation literal:
    // "Save (1)" becomes "^Save \(1\)$".
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

std::string XvfbDisplay::ToolPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    // An unset PATH is read as an empty one, which yields no folders and so an empty result.
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / tool;
        // An empty PATH entry is skipped; joined with the tool's name it would be a path relative
        // to the current folder.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

std::string XvfbDisplay::MissingTools()
{
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool", "import", "xwininfo", "xprop", "openbox", "xdg-open"}) {
        if (ToolPath(tool).empty()) {
            missing += (missing.empty() ? "" : ", ") + std::string(tool);
        }
    }
    return missing;
}

XvfbDisplay::XvfbDisplay()
{
    const fs::path number = m_folder.Path() / "display";
    Platform::ChildSetup setup;
    setup.standardOutputFile = number.string();
    setup.standardErrorFile = (m_folder.Path() / "xvfb.log").string();
    // "-displayfd 1" sends the number to standard output, hence to the file polled below.
    // "-noreset" keeps the server from resetting when its last client leaves, which would
    // otherwise happen between short-lived tools.
    auto server = Platform::ChildProcess::Spawn(ToolPath("Xvfb"),
        {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, setup);
    if (server.has_error()) {
        ADD_FAILURE() << "Xvfb did not start: " << server.get_error();
        return;
    }
    m_server = std::move(server.get_value());
    // Xvfb writes the display's number and a newline once it accepts clients.
    for (auto waited = 0ms; waited < 20s; waited += 20ms) {
        const std::string text = fs::exists(number) ? ReadFileText(number) : std::string();
        // Without the final newline the number may be half written: "1" could be the start of
        // "12", while "12" and a newline gives ":12".
        if (!text.empty() && text.back() == '\n') {
            m_name = ":" + text.substr(0, text.size() - 1);
            return;
        }
        // A server that has exited will write no number, so the wait ends early and its log is
        // reported.
        if (!m_server->IsRunning()) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "Xvfb gave no display: " << ReadFileText(m_folder.Path() / "xvfb.log");
}

XvfbDisplay::~XvfbDisplay()
{
    // The window manager is a client of the server, so it is ended first. Either pointer is null
    // when that process was never started.
    if (m_windowManager) {
        m_windowManager->Terminate();
        m_windowManager->WaitForExit(10000);
    }
    if (m_server) {
        m_server->Terminate();
        m_server->WaitForExit(10000);
    }
}

int XvfbDisplay::RunTool(const std::vector<std::string>& command, std::string* output) const
{
    // Each run uses the same two files, so calls on one object must not overlap.
    const fs::path outputFile = m_folder.Path() / "tool.out";
    std::vector<std::string> environment{"DISPLAY=" + m_name};
    if (const char* path = std::getenv("PATH")) {
        environment.push_back(std::string("PATH=") + path);
    }
    Platform::ChildSetup setup;
    setup.environment = environment;
    setup.standardOutputFile = outputFile.string();
    setup.standardErrorFile = (m_folder.Path() / "tool.err").string();
    // The command must not be empty: its first element is both the name looked up on PATH and the
    // child's own first argument.
    auto tool = Platform::ChildProcess::Spawn(ToolPath(command.front()), command, setup);
    if (tool.has_error() || !tool.get_value()->WaitForExit(kToolTimeoutMs)) {
        return -1;
    }
    if (output) {
        *output = ReadFileText(outputFile);
    }
    // A missing exit status becomes -1 too, so callers need only compare with 0.
    return tool.get_value()->ExitStatus().value_or(-1);
}

std::string XvfbDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search runs at least once, even with a zero timeout. The deadline is checked only
    // between searches, so a slow tool can stretch the wait beyond it.
    do {
        std::string ids;
        if (RunTool({"xdotool", "search", "--onlyvisible", "--name", ExactTitlePattern(title)}, &ids) == 0 &&
            !ids.empty()) {
            // xdotool prints one id per line; when several windows share the title, the first is
            // taken.
            return ids.substr(0, ids.find('\n'));
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

bool XvfbDisplay::WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string ids;
        RunTool({"xdotool", "search", "--onlyvisible", "--name", ExactTitlePattern(title)}, &ids);
        if (ids.empty()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The key goes to whichever window has the focus, so it is sent only after xdotool has confirmed
// the focus change.
bool XvfbDisplay::PressKey(const std::string& window, const std::string& key) const
{
    // Without a window manager the focus is given directly.
    return RunTool({"xdotool", "windowfocus", "--sync", window}) == 0 && RunTool({"xdotool", "key", key}) == 0;
}

bool XvfbDisplay::StartWindowManager()
{
    Platform::ChildSetup setup;
    // Its own HOME, so that only its default configuration is read.
    setup.environment = {"DISPLAY=" + m_name, "HOME=" + m_folder.Path().string()};
    setup.standardOutputFile = (m_folder.Path() / "openbox.log").string();
    setup.standardErrorFile = setup.standardOutputFile;
    auto manager = Platform::ChildProcess::Spawn(ToolPath("openbox"), {"openbox", "--sm-disable"}, setup);
    if (manager.has_error()) {
        ADD_FAILURE() << "openbox did not start: " << manager.get_error();
        return false;
    }
    m_windowManager = std::move(manager.get_value());
    // A window manager names its check window on the root once it manages.
    for (auto waited = 0ms; waited < 20s; waited += 50ms) {
        std::string property;
        // The text is checked besides the status, because xprop prints "window id" only when the
        // property holds a window.
        if (RunTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &property) == 0 &&
            property.find("window id") != std::string::npos) {
            return true;
        }
        if (!m_windowManager->IsRunning()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // The process stays in m_windowManager even now, so the destructor still ends it.
    ADD_FAILURE() << "openbox did not take the screen: " << ReadFileText(m_folder.Path() / "openbox.log");
    return false;
}

bool XvfbDisplay::ClickCloseButton(const std::string& window) const
{
    std::string facts;
    if (RunTool({"xwininfo", "-id", window}, &facts) != 0) {
        return false;
    }
    // A number xwininfo writes after the label; -1 when missing.
    const auto fact = [&facts](const std::string& label) {
        // The match is case-sensitive, so "Width" does not find xwininfo's "Border width" line.
        const std::size_t at = facts.find(label + ":");
        return at == std::string::npos ? -1 : std::atoi(facts.c_str() + at + label.size() + 1);
    };
    const int left = fact("Absolute upper-left X");
    const int top = fact("Absolute upper-left Y");
    const int width = fact("Width");
    // The window's offset in its frame: the title bar above it, and its
    // border.
    const int titleBar = fact("Relative upper-left Y");
    // Without a frame the relative offset is 0, so there is no title bar to click.
    if (left < 0 || top < 0 || width <= 0 || titleBar <= 0) {
        return false;
    }
    // The close button is the title bar's last button, square to its height.
    const int x = left + width - titleBar / 2;
    // The absolute position is that of the window's content, so the bar lies above top. With left
    // 100, top 124, width 640 and a bar of 24, the click lands at 728, 112.
    const int y = top - titleBar / 2;
    return RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool XvfbDisplay::Screenshot(const fs::path& file) const
{
    fs::create_directories(file.parent_path());
    // import chooses the image format by the file's extension, so the name must end in ".png" to
    // get a PNG.
    return RunTool({"import", "-window", "root", file.string()}) == 0;
}

}  // namespace TestSupport
