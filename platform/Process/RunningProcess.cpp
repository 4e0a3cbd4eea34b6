/*
 * Holds any process by a pidfd and answers questions about it. Waiting and killing go through the
 * descriptor and so cannot reach another process that took over the id. The /proc facts can be
 * read only by id, so those methods read first and then ask HasEnded, discarding the answer if the
 * process is gone. ListProcessIds stands apart and returns bare ids, which may be out of date as
 * soon as they are returned.
 */
#include "platform/Process/RunningProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace Platform {

namespace {

constexpr std::string_view kRealUserIdField = "Uid:";

std::filesystem::path ProcFolder(pid_t pid)
{
    return std::filesystem::path("/proc") / std::to_string(pid);
}

}  // namespace

std::unique_ptr<RunningProcess> RunningProcess::Open(pid_t pid)
{
    if (pid <= 0) {
        return nullptr;
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        return nullptr;
    }
    return std::unique_ptr<RunningProcess>(new RunningProcess(pid, pidfd));
}

RunningProcess::RunningProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) { }

RunningProcess::~RunningProcess()
{
    close(m_pidfd);
}

bool RunningProcess::HasEnded() const
{
    // A timeout of 0 makes a single poll that does not block.
    return WaitForExit(0);
}

bool RunningProcess::WaitForExit(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Clamped to 0 because poll takes a negative time as no limit; a deadline that has
            // just passed would otherwise block until the process ends.
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd entry{m_pidfd, POLLIN, 0};
        const int result = poll(&entry, 1, wait);
        if (result > 0) {
            return true;
        }
        // A result of 0 is a timeout. An interrupted poll goes round again with the time left
        // computed anew, so signals do not lengthen the wait.
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool RunningProcess::Kill() const
{
    if (syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0) {
        return true;
    }
    // ESRCH means that the process is already gone, which is the state the caller wanted.
    return errno == ESRCH;
}

std::optional<uid_t> RunningProcess::RealUserId() const
{
    std::ifstream status(ProcFolder(m_pid) / "status");
    std::string line;
    std::optional<uid_t> uid;
    while (std::getline(status, line)) {
        if (line.starts_with(kRealUserIdField)) {
            // The line lists several ids and the real one comes first. stoul skips the leading tab
            // and stops after the first number: "Uid:\t1000\t1001" gives 1000.
            uid = static_cast<uid_t>(std::stoul(line.substr(kRealUserIdField.size())));
            break;
        }
    }
    // The order matters: a process still running now held its id during the whole read, so the
    // file was its own. Checked before the read, the id could pass to another process in between.
    if (HasEnded()) {
        return std::nullopt;
    }
    return uid;
}

std::optional<std::string> RunningProcess::ExecutablePath() const
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink(ProcFolder(m_pid) / "exe", error);
    if (error || HasEnded()) {
        return std::nullopt;
    }
    return executable.string();
}

std::vector<pid_t> ListProcessIds()
{
    std::vector<pid_t> ids;
    std::error_code error;
    // With the error argument a /proc that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process folders have names of digits only; entries such as "self" or "meminfo" are
        // passed over.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return ids;
}

}  // namespace Platform
