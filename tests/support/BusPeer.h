#pragma once

// The bus_peer program (see bus_peer.cpp) as a child process that listens
// on its own path, with its commands and the messages it received read
// through pipes. The child ends, and its socket file goes, with the object.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

// The test-only variable that names the script of the stand-in runtime
// (bus_peer.cpp's script mode).
inline constexpr const char* kRuntimeScriptVariable = "QEL_TEST_RUNTIME_SCRIPT";

class BusPeer {
public:
    // The program's path.
    static const char* Program();

    // Starts the peer listening on path with the given options; waits until
    // it is ready (false from IsReady when it never got so).
    BusPeer(const std::string& path, std::vector<std::string> options = {});
    ~BusPeer();

    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool IsReady() const { return m_ready; }
    const std::string& Path() const { return m_path; }
    pid_t Pid() const { return m_pid; }

    // Sends one command line and returns the peer's answer line ("" when
    // none came within the time-out).
    std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next message the peer received, in arrival order.
    std::optional<std::string> NextMessage(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    // The next line that is not a received message; "" on time-out.
    std::string ReadAnswer(std::chrono::milliseconds timeout);
    // The next output line, with a received message kept aside; false on
    // time-out or end of output (what was read so far stays buffered).
    bool ReadEvent(std::chrono::steady_clock::time_point deadline, std::string* line);
    // Takes one whole event from the buffer.
    bool TakeEvent(std::string* line);
    bool ReadMore(std::chrono::steady_clock::time_point deadline);

    std::string m_path;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_ready = false;
    std::string m_buffer;
    std::deque<std::string> m_messages;
};

}  // namespace TestSupport
