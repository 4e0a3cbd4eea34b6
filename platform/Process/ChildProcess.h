#pragma once

// Starting other programs and watching them.
//
// A child is started from an executable path and an argument list, with no
// shell in between, optionally in another working folder. It inherits the
// environment and the standard streams unless its setup gives its own, with
// an empty signal mask and every signal at its default action, whatever this
// process blocks or ignores.
//
// Exit status: the exit code of a child that called exit; 128 plus the signal
// number for a child ended by a signal (143 after SIGTERM), as shells report
// it.
//
// Destroying a ChildProcess neither stops the child nor waits for it; a
// child still running is reaped in the background when it ends, so no
// zombie is left behind.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/value_or_error.h"

namespace Platform {

// How a child starts, besides its arguments.
struct ChildSetup {
    std::optional<std::string> workingDirectory;
    // The child's whole environment ("NAME=value" entries); this process's
    // when absent.
    std::optional<std::vector<std::string>> environment;
    // Files that take the child's standard output and standard error,
    // created (mode 0600) or emptied; the stream is inherited when empty.
    std::string standardOutputFile;
    std::string standardErrorFile;
};

class ChildProcess {
public:
    // argv[0] is the name the child sees; executable is the file run. Never
    // a null child.
    static util::ValueOrError<std::unique_ptr<ChildProcess>> Spawn(const std::string& executable,
        const std::vector<std::string>& argv, const std::optional<std::string>& workingDirectory);
    static util::ValueOrError<std::unique_ptr<ChildProcess>> Spawn(
        const std::string& executable, const std::vector<std::string>& argv, const ChildSetup& setup);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The pidfd taken at the start, readable once the child has ended (see
    // ExitWatcher); owned by this object; -1 when the kernel offers none.
    int ExitDescriptor() const { return m_pidfd; }
    bool IsRunning();
    // Waits until the child has ended or timeoutMs has passed (a negative
    // timeout waits without limit). True when it has ended.
    bool WaitForExit(int timeoutMs);
    // Sends SIGTERM to a child that is still running; true when it was sent
    // or the child had already ended.
    bool Terminate();
    // The exit status of a child that has ended; nullopt while it runs.
    std::optional<int> ExitStatus();

private:
    ChildProcess(pid_t pid, int pidfd);
    // Collects the status when the child has ended, without blocking.
    void Poll();

    pid_t m_pid;
    int m_pidfd;
    std::optional<int> m_status;
};

// The "*.app" rule: the executable of the bundle folder ".../Name.app" is
// ".../Name.app/Contents/MacOS/Name".
std::string BundleExecutablePath(const std::string& bundle);

// The ids of the running processes whose executable is the file at path
// (compared after resolving links), read from /proc.
std::vector<pid_t> FindProcessesByExecutable(const std::string& path);

}  // namespace Platform
