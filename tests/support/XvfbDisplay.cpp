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

std::string FindOnPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / tool;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// The title as an exact-match extended regular expression for xdotool.
std::string ExactTitlePattern(const std::string& title)
{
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

std::string XvfbDisplay::MissingTools()
{
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (FindOnPath(tool).empty()) {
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
    auto server = Platform::ChildProcess::Spawn(FindOnPath("Xvfb"),
        {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, setup);
    if (server.has_error()) {
        ADD_FAILURE() << "Xvfb did not start: " << server.get_error();
        return;
    }
    m_server = std::move(server.get_value());
    // Xvfb writes the display's number and a newline once it accepts clients.
    for (auto waited = 0ms; waited < 20s; waited += 20ms) {
        const std::string text = fs::exists(number) ? ReadFileText(number) : std::string();
        if (!text.empty() && text.back() == '\n') {
            m_name = ":" + text.substr(0, text.size() - 1);
            return;
        }
        if (!m_server->IsRunning()) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "Xvfb gave no display: " << ReadFileText(m_folder.Path() / "xvfb.log");
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_server) {
        m_server->Terminate();
        m_server->WaitForExit(10000);
    }
}

int XvfbDisplay::RunTool(const std::vector<std::string>& command, std::string* output) const
{
    const fs::path outputFile = m_folder.Path() / "tool.out";
    std::vector<std::string> environment{"DISPLAY=" + m_name};
    if (const char* path = std::getenv("PATH")) {
        environment.push_back(std::string("PATH=") + path);
    }
    Platform::ChildSetup setup;
    setup.environment = environment;
    setup.standardOutputFile = outputFile.string();
    setup.standardErrorFile = (m_folder.Path() / "tool.err").string();
    auto tool = Platform::ChildProcess::Spawn(FindOnPath(command.front()), command, setup);
    if (tool.has_error() || !tool.get_value()->WaitForExit(kToolTimeoutMs)) {
        return -1;
    }
    if (output) {
        *output = ReadFileText(outputFile);
    }
    return tool.get_value()->ExitStatus().value_or(-1);
}

std::string XvfbDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string ids;
        if (RunTool({"xdotool", "search", "--onlyvisible", "--name", ExactTitlePattern(title)}, &ids) == 0 &&
            !ids.empty()) {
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

bool XvfbDisplay::PressKey(const std::string& window, const std::string& key) const
{
    // Without a window manager the focus is given directly.
    return RunTool({"xdotool", "windowfocus", "--sync", window}) == 0 && RunTool({"xdotool", "key", key}) == 0;
}

bool XvfbDisplay::Screenshot(const fs::path& file) const
{
    fs::create_directories(file.parent_path());
    return RunTool({"import", "-window", "root", file.string()}) == 0;
}

}  // namespace TestSupport
