#pragma once

// A private X server for one test: Xvfb on a display number it picks
// itself (-displayfd), stopped and awaited when the object goes, with the
// desktop tools a test drives it by: xdotool (windows, keys) and import
// (screenshots).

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
    // The tools that are not on PATH ("Xvfb", "xdotool", "import"), as one
    // text for a skip reason; empty when all are there.
    static std::string MissingTools();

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
    // Gives the window the keyboard and presses the key ("Return", "Escape").
    bool PressKey(const std::string& window, const std::string& key) const;
    // Writes the whole screen to the PNG file, making its folder.
    bool Screenshot(const std::filesystem::path& file) const;

private:
    // Runs a tool against the display; its exit status (-1 when it could not
    // run or did not end in time) and its standard output.
    int RunTool(const std::vector<std::string>& command, std::string* output = nullptr) const;

    TempFolder m_folder;
    std::unique_ptr<Platform::ChildProcess> m_server;
    std::string m_name;
};

}  // namespace TestSupport
