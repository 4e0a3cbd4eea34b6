/*
 * Runs a measuring step in a forked child, so that its allocations and other memory changes never
 * touch the calling process, and brings back the one number it returns. The child sends the number
 * as raw bytes through a pipe and reports failure by exit status; the parent reads to end of file
 * within a time limit, reaps the child and only then judges the result. HeapInUse gives the
 * current heap figure for whichever allocator the build uses.
 */
#include "ChildPeakMemory.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace TestSupport {
namespace {

// Writes the whole figure; false when the pipe refused it.
bool WriteFigure(int fd, std::size_t figure)
{
    const char* bytes = reinterpret_cast<const char*>(&figure);
    // A pipe write may be partial or interrupted, so the loop resumes at the first unsent byte.
    for (std::size_t written = 0; written < sizeof figure;) {
        const ssize_t result = write(fd, bytes + written, sizeof figure - written);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// The child's part: never returns.
[[noreturn]] void RunChild(int fd, const std::function<std::size_t()>& step)
{
    int status = 0;
    try {
        // Exit status 0 means the figure was sent, 3 that the pipe refused it and 2 that the step
        // threw; MeasureInChild turns these into its error texts.
        status = WriteFigure(fd, step()) ? 0 : 3;
    } catch (...) {
        status = 2;
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // could otherwise print the same output twice.
    _exit(status);
}

// Reads what the child wrote until it closes its end, within the bound.
// False when the bound passed first or the pipe cannot be waited on.
bool ReadAnswer(int fd, std::string* answer)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxChildMeasureSeconds);
    char buffer[64];
    for (;;) {
        // Recomputed on each pass against a fixed deadline, so interruptions and partial reads do
        // not lengthen the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t result = read(fd, buffer, sizeof buffer);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // A read error also counts as the end here; the caller's checks of exit status and answer
        // length catch a missing figure.
        if (result <= 0) {
            return true;
        }
        answer->append(buffer, static_cast<std::size_t>(result));
    }
}

}  // namespace

std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer replaces malloc, so glibc's own statistics would not count the program's
    // allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

ChildFigure MeasureInChild(const std::function<std::size_t()>& step)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {std::nullopt, std::string("no pipe: ") + std::strerror(errno)};
    }
    const pid_t child = fork();
    if (child < 0) {
        // Saved first, because the close calls may overwrite errno.
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        return {std::nullopt, std::string("no child: ") + std::strerror(error)};
    }
    if (child == 0) {
        close(fds[0]);
        RunChild(fds[1], step);
    }
    // While the parent holds this write end, the pipe cannot reach end of file, and even a
    // finished child would seem to time out.
    close(fds[1]);
    std::string answer;
    const bool ended = ReadAnswer(fds[0], &answer);
    close(fds[0]);
    if (!ended) {
        // A child past its time limit is killed first, so that the waitpid below cannot block on a
        // stuck step; it still has to be reaped.
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        return {std::nullopt, "the child gave no answer within " + std::to_string(kMaxChildMeasureSeconds) + " s"};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {std::nullopt,
            WIFEXITED(status)
                ? (WEXITSTATUS(status) == 2 ? std::string("the step threw")
                                            : "the child ended with " + std::to_string(WEXITSTATUS(status)))
                : "the child ended by signal " + std::to_string(WTERMSIG(status))};
    }
    // Parent and child run the same program, so exactly one size_t in native byte order is
    // expected.
    if (answer.size() != sizeof(std::size_t)) {
        return {std::nullopt, "the child answered " + std::to_string(answer.size()) + " bytes"};
    }
    std::size_t figure = 0;
    std::memcpy(&figure, answer.data(), sizeof figure);
    return {figure, ""};
}

}  // namespace TestSupport
