#pragma once

// A running process that need not be a child of this one, held through a
// pidfd: from the moment it is opened the object speaks of that process
// only, even after its id has been reused by another. A process that has
// ended but not yet been collected by its parent (a zombie) counts as ended.
//
// Facts read from /proc (owner, executable) are answered only while the
// process still runs after they were read, so they always belong to the held
// process.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class RunningProcess {
public:
    // Null when no process has that id.
    static std::unique_ptr<RunningProcess> Open(pid_t pid);
    ~RunningProcess();

    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The pidfd, readable once the process has ended (see ExitWatcher);
    // owned by this object.
    int ExitDescriptor() const { return m_pidfd; }
    bool HasEnded() const;
    // Waits until the process has ended or timeoutMs has passed (a negative
    // timeout waits without limit). True when it has ended.
    bool WaitForExit(int timeoutMs) const;
    // Sends SIGKILL. True when it was sent or the process had already ended;
    // false when the system refuses it.
    bool Kill() const;
    // The real user id; nullopt once the process has ended.
    std::optional<uid_t> RealUserId() const;
    // The absolute path of the executable; nullopt once the process has
    // ended or when this process may not see it.
    std::optional<std::string> ExecutablePath() const;

private:
    RunningProcess(pid_t pid, int pidfd);

    pid_t m_pid;
    int m_pidfd;
};

// The ids of the processes in /proc, this one included.
std::vector<pid_t> ListProcessIds();

}  // namespace Platform
