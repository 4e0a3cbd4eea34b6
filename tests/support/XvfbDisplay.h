#pragma once

// A private X server for one test: Xvfb on a display number it picks
// itself (-displayfd), stopped and awaited when the object goes, with the
// desktop tools a test drives it by: xdotool (windows, keys, the mouse),
// import (screenshots), xwininfo (where a window is) and, on request, a
// window manager (openbox) that gives windows title bars and closes the
// focused one on Alt+F4.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Process/ChildProcess.h"

namespace TestSupport {

class XvfbDisplay {
public:
    // The tools that are not on PATH ("Xvfb", "xdotool", "import",
    // "xwininfo", "xprop", "openbox", and "xdg-open", which tests run on the
    // display), as one text for a skip reason; empty when all are there.
    static std::string MissingTools();
    // The tool's path on PATH; empty when it is not there.
    static std::string ToolPath(const std::string& tool);

    // Starts the server; Name() is empty, after a test failure, when it did
    // not start.
    XvfbDisplay();
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The display's name (":N"), the value for DISPLAY.
    const std::string& Name() const { return m_name; }

    // The id of a shown window whose title is exactly title; empty when none
    // is shown within the timeout.
    std::string WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    // True when no window of that title is shown within the timeout.
    bool WaitUntilGone(const std::string& title, std::chrono::milliseconds timeout) const;
    // Gives the window the keyboard and presses the key ("Return", "Escape",
    // "alt+F4").
    bool PressKey(const std::string& window, const std::string& key) const;
    // Starts the window manager with its default configuration (a title bar
    // with a close button at its right end; Alt+F4 closes a window) and
    // waits until it manages the screen. It ends before the server does.
    bool StartWindowManager();
    // Clicks the close button of the window's title bar (the window
    // manager's, which must be running).
    bool ClickCloseButton(const std::string& window) const;
    // Writes the whole screen to the PNG file, making its folder.
    bool Screenshot(const std::filesystem::path& file) const;

private:
    // Runs a tool against the display; its exit status (-1 when it could not
    // run or did not end in time) and its standard output.
    int RunTool(const std::vector<std::string>& command, std::string* output = nullptr) const;

    TempFolder m_folder;
    std::unique_ptr<Platform::ChildProcess> m_server;
    std::unique_ptr<Platform::ChildProcess> m_windowManager;
    std::string m_name;
};

}  // namespace TestSupport
