/*
 * Runs the peer program as a child and talks to it over two pipes, one for its standard input and
 * one for its output. Its output mixes answer lines with length-prefixed messages: ReadMore
 * appends raw bytes to m_buffer, TakeEvent cuts whole events from it, and messages go to
 * m_messages while other lines go to the caller. Command and NextMessage both draw on this one
 * stream, without any locking.
 */
#include "BusPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace TestSupport {

using Clock = std::chrono::steady_clock;

const char* BusPeer::Program()
{
    return QEL_BUS_PEER;
}

BusPeer::BusPeer(const std::string& path, std::vector<std::string> options) : m_path(path)
{
    options.insert(options.begin(), {Program(), path});
    int input[2];
    int output[2];
    // Close-on-exec keeps the original pipe ends out of the child, while the copies made by dup2
    // on descriptors 0 and 1 stay open. A child holding the write end of its own input would never
    // see it end.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    // These pointers refer into the strings of options, which must stay unchanged until the spawn.
    for (std::string& option : options) {
        argv.push_back(option.data());
    }
    argv.push_back(nullptr);
    // A peer never plays a scripted runtime, whatever the test has set.
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind(kRuntimeScriptVariable + std::string("="), 0) != 0) {
            environment.push_back(*variable);
        }
    }
    environment.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; if it kept output[1], reading would never reach end of
    // file after the peer exits.
    close(input[0]);
    close(output[1]);
    m_input = input[1];
    m_output = output[0];
    m_ready = m_pid > 0 && ReadAnswer(std::chrono::seconds(10)) == "ready";
}

BusPeer::~BusPeer()
{
    close(m_input);
    if (m_pid > 0) {
        // Closing its input ends the peer; a peer stuck in a command is killed.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            usleep(1000);
        }
    }
    close(m_output);
}

std::string BusPeer::Command(const std::string& line, std::chrono::milliseconds timeout)
{
    const std::string text = line + "\n";
    if (write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return "";
    }
    return ReadAnswer(timeout);
}

// Messages set aside earlier are returned without reading. An answer line met while waiting is
// dropped.
std::optional<std::string> BusPeer::NextMessage(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string line;
    while (m_messages.empty()) {
        if (!ReadEvent(deadline, &line)) {
            return std::nullopt;
        }
    }
    std::string message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

std::string BusPeer::ReadAnswer(std::chrono::milliseconds timeout)
{
    // The deadline is fixed once, so a run of incoming messages cannot extend the wait.
    const auto deadline = Clock::now() + timeout;
    std::string line;
    while (ReadEvent(deadline, &line)) {
        if (line.rfind("received ", 0) != 0) {
            return line;
        }
    }
    return "";
}

bool BusPeer::ReadEvent(Clock::time_point deadline, std::string* line)
{
    while (!TakeEvent(line)) {
        if (!ReadMore(deadline)) {
            return false;
        }
    }
    return true;
}

bool BusPeer::TakeEvent(std::string* line)
{
    const std::size_t end = m_buffer.find('\n');
    if (end == std::string::npos) {
        return false;
    }
    std::string header = m_buffer.substr(0, end);
    std::size_t consumed = end + 1;
    // The text "received 5", a newline, "hello" and a newline has its length at offset 9 and its
    // data at 11, and needs 17 bytes in all. Counting bytes lets a message hold newlines. Until
    // all have arrived nothing is erased, so the next call parses the header afresh.
    if (header.rfind("received ", 0) == 0) {
        const std::size_t length = std::strtoul(header.c_str() + 9, nullptr, 10);
        if (m_buffer.size() < consumed + length + 1) {
            return false;
        }
        m_messages.push_back(m_buffer.substr(consumed, length));
        consumed += length + 1;
    }
    m_buffer.erase(0, consumed);
    *line = std::move(header);
    return true;
}

bool BusPeer::ReadMore(Clock::time_point deadline)
{
    pollfd wait = {m_output, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // With 0 ms left, poll still picks up output that is already waiting.
    if (left < 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
        return false;
    }
    char buffer[65536];
    const ssize_t got = read(m_output, buffer, sizeof(buffer));
    if (got <= 0) {
        return false;
    }
    m_buffer.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace TestSupport
