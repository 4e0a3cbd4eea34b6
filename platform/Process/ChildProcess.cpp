/*
 * Starts programs with posix_spawn and follows them by process id and, where the kernel has them,
 * by pidfd. Spawn prepares signals, working folder, output files and environment, then hands the
 * new process to a ChildProcess. IsRunning, WaitForExit, Terminate and ExitStatus go through Poll,
 * which reaps the child and stores its status once; the pidfd merely tells WaitForExit when to
 * look again. The object keeps its state without a lock, so calls on one child must not overlap.
 * The free functions at the end derive a bundle's executable path and search /proc for processes
 * by executable.
 */
#include "platform/Process/ChildProcess.h"

#include "platform/Process/RunningProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace Platform {

namespace {

constexpr int kExitStatusSignalBase = 128;
// Used only without a pidfd; an end may then be noticed some 10 ms late.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// A descriptor that becomes readable when the child ends; -1 when the kernel
// offers none, and waiting then polls.
int OpenPidDescriptor(pid_t pid)
{
    // The kernel marks a pidfd close-on-exec by itself, so children started later do not inherit
    // it.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Expects a status from a waitpid call that did not ask for stopped children, which leaves two
// cases: "exit 3" gives 3, and a death by SIGKILL (9) gives 128 + 9 = 137.
int StatusFromWait(int status)
{
    if (WIFSIGNALED(status)) {
        return kExitStatusSignalBase + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// posix_spawn's attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same attributes and actions twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

// The texts as the null-terminated array exec expects; they stay owned by
// the vector given.
std::vector<char*> ToArgumentArray(const std::vector<std::string>& entries)
{
    std::vector<char*> array;
    for (const std::string& entry : entries) {
        // exec's signature wants char* although the texts are not modified. The pointers are valid
        // only while the entries are neither changed nor destroyed.
        array.push_back(const_cast<char*>(entry.c_str()));
    }
    array.push_back(nullptr);
    return array;
}

}  // namespace

util::ValueOrError<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(const std::string& executable,
    const std::vector<std::string>& argv, const std::optional<std::string>& workingDirectory)
{
    return Spawn(executable, argv, ChildSetup{workingDirectory, std::nullopt, {}, {}});
}

util::ValueOrError<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(
    const std::string& executable, const std::vector<std::string>& argv, const ChildSetup& childSetup)
{
    SpawnSetup setup;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    // A signal mask and ignored signals survive exec, so both are reset here. The two flags below
    // are needed as well: without them posix_spawn disregards these values.
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (childSetup.workingDirectory) {
        // File actions run in the child in the order they were added. With the folder change
        // first, a relative output path below is resolved in the child's working folder.
        posix_spawn_file_actions_addchdir_np(&setup.actions, childSetup.workingDirectory->c_str());
    }
    constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!childSetup.standardOutputFile.empty()) {
        posix_spawn_file_actions_addopen(
            &setup.actions, STDOUT_FILENO, childSetup.standardOutputFile.c_str(), kOutputFlags, 0600);
    }
    if (!childSetup.standardErrorFile.empty()) {
        posix_spawn_file_actions_addopen(
            &setup.actions, STDERR_FILENO, childSetup.standardErrorFile.c_str(), kOutputFlags, 0600);
    }

    std::vector<char*> arguments = ToArgumentArray(argv);
    std::vector<char*> environment;
    if (childSetup.environment) {
        environment = ToArgumentArray(*childSetup.environment);
    }

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno. A null environment pointer is
    // never passed: without an own environment the child gets environ.
    const int result = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, arguments.data(),
        childSetup.environment ? environment.data() : environ);
    if (result != 0) {
        return util::MakeError("Unable to start '" + executable + "': " + std::strerror(result));
    }
    // The constructor is private, so make_unique cannot be used. An ended child keeps its id until
    // it is reaped, so the pidfd can still be opened for a child that ends at once.
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, OpenPidDescriptor(pid)));
}

ChildProcess::ChildProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) { }

// Poll reaps a child that has already ended, which spares the thread. Otherwise a detached thread
// blocks in waitpid; it captures the id by value because this object is gone by then.
ChildProcess::~ChildProcess()
{
    if (m_pidfd >= 0) {
        close(m_pidfd);
    }
    Poll();
    if (!m_status) {
        std::thread([pid = m_pid] { waitpid(pid, nullptr, 0); }).detach();
    }
}

// Once m_status is set, waitpid is not called again: the reaped id may by then belong to another
// process. A result of 0 means that the child still runs and leaves m_status empty.
void ChildProcess::Poll()
{
    if (m_status) {
        return;
    }
    int status = 0;
    const pid_t result = waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_status = StatusFromWait(status);
    } else if (result < 0 && errno == ECHILD) {
        // Reaped elsewhere: the child has ended, its status is lost.
        m_status = -1;
    }
}

bool ChildProcess::IsRunning()
{
    Poll();
    return !m_status;
}

bool ChildProcess::WaitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsRunning()) {
        // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and spin
        // until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (timeoutMs >= 0 && left.count() <= 0) {
            return false;
        }
        if (m_pidfd >= 0) {
            pollfd entry{m_pidfd, POLLIN, 0};
            // The result is not needed: after an end, a timeout or an interruption, the loop asks
            // IsRunning again and recomputes the time left.
            poll(&entry, 1, timeoutMs < 0 ? -1 : static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    return true;
}

bool ChildProcess::Terminate()
{
    // Asking first keeps the signal from going to a reaped id that another process may have taken
    // over.
    if (!IsRunning()) {
        return true;
    }
    return kill(m_pid, SIGTERM) == 0;
}

std::optional<int> ChildProcess::ExitStatus()
{
    Poll();
    return m_status;
}

std::string BundleExecutablePath(const std::string& bundle)
{
    const std::filesystem::path path = std::filesystem::path(bundle).lexically_normal();
    // "/a/Foo.app/" keeps its trailing slash when normalised and so has no file name; its parent
    // path is "/a/Foo.app". The stem then drops just the last extension, giving "Foo".
    const std::filesystem::path folder = path.has_filename() ? path : path.parent_path();
    return (folder / "Contents" / "MacOS" / folder.stem()).string();
}

std::vector<pid_t> FindProcessesByExecutable(const std::string& path)
{
    std::error_code error;
    // The exe links in /proc hold resolved paths, so the wanted path must be resolved too before
    // the two can be compared. A path that does not exist gives an empty list.
    const auto wanted = std::filesystem::canonical(path, error);
    if (error) {
        return {};
    }
    std::vector<pid_t> found;
    for (const pid_t pid : ListProcessIds()) {
        // A process may end after it was listed, or its link may be unreadable; it is then skipped
        // and the search goes on.
        std::error_code linkError;
        const auto executable =
            std::filesystem::read_symlink(std::filesystem::path("/proc") / std::to_string(pid) / "exe", linkError);
        if (!linkError && executable == wanted) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace Platform
