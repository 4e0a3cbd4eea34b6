#pragma once

// Steps run in a forked child process, apart from the test's own process.
// Every road out of the child, a thrown exception included, ends in _exit:
// the child never returns into the test framework (which would run further
// tests in it), flushes no buffer it shares with the parent and runs no exit
// handler. Only the forking thread exists in the child, so the threads of
// other tests do not run there.

#include <cstddef>
#include <functional>
#include <string>

namespace TestSupport {

// The child's exit status when the body threw.
inline constexpr int kChildThrew = 254;

// Runs the body in a forked child and waits for it. Answers the body's result
// (0-255) as the child's exit status, kChildThrew when the body threw, or -1
// when the child could not be started or did not exit normally.
int RunInChild(const std::function<int()>& body);

// What a step cost in memory when run in a forked child: how far the child's
// peak resident size rose above its resident size just before the step. The
// pages the child shares with this process were resident before the step, so
// the figure counts what the step itself makes resident (its allocations and
// the threads it starts), not what the rest of the test binary does.
struct PeakInChild {
    std::size_t grownKilobytes = 0;
    // The text the step answered, cut to fit the child's 4 KiB report.
    std::string answer;
    // Why there is no figure (the child could not run, the step threw, the
    // child's status could not be read); empty when there is one.
    std::string failure;
};
PeakInChild MeasurePeakInChild(const std::function<std::string()>& step);

}  // namespace TestSupport
