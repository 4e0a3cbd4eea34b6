#include "ForkedChild.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <stdexcept>

namespace TestSupport {

namespace {

// Bounds the child's report to what a pipe holds, as the parent reads it only
// once the child has ended.
constexpr std::size_t kMostReported = 4096;

// The value in kB of a field of the calling process's /proc/self/status.
std::size_t StatusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

void WriteAll(int fd, const std::string& text)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t got = write(fd, text.data() + written, text.size() - written);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        written += static_cast<std::size_t>(got);
    }
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

int RunInChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        int result = kChildThrew;
        try {
            result = body();
        } catch (...) {
        }
        _exit(result);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

PeakInChild MeasurePeakInChild(const std::function<std::string()>& step)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {0, {}, "no pipe to the child"};
    }
    const int status = RunInChild([&] {
        close(ends[0]);
        std::string report;
        try {
            // The peak resident size starts again from the present one. The
            // kernel keeps both figures as per-CPU sums read without a lock,
            // so the peak can read a few pages below the size read before
            // it: no growth then.
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::size_t before = StatusKilobytes("VmRSS");
            const std::string answer = step();
            const std::size_t peak = StatusKilobytes("VmHWM");
            report = "+" + std::to_string(peak > before ? peak - before : 0) + "\n" + answer;
        } catch (const std::exception& error) {
            report = std::string("-the step threw: ") + error.what();
        } catch (...) {
            report = "-the step threw";
        }
        report.resize(std::min(report.size(), kMostReported));
        WriteAll(ends[1], report);
        return 0;
    });
    close(ends[1]);
    const std::string report = ReadAll(ends[0]);
    close(ends[0]);
    if (status != 0) {
        return {0, {}, "the child ended with " + std::to_string(status)};
    }
    if (report.starts_with("-")) {
        return {0, {}, report.substr(1)};
    }
    const std::size_t lineEnd = report.find('\n');
    if (!report.starts_with("+") || lineEnd == std::string::npos) {
        return {0, {}, "the child reported nothing"};
    }
    return {std::stoul(report.substr(1, lineEnd - 1)), report.substr(lineEnd + 1), {}};
}

}  // namespace TestSupport
