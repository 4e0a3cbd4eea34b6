#pragma once

// Memory measured in a forked child of the test process. The child holds
// only the thread that forked it, so a figure it takes counts what the
// measured step allocates, and nothing that threads left running by other
// tests allocate meanwhile. The child ends with _exit on every road (an
// exception included), so it never runs further tests nor the process's
// exit handlers.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace TestSupport {

// The heap's bytes in use now: the address sanitizer's count of bytes
// allocated and not freed when it runs, the C library's count otherwise.
std::size_t HeapInUse();

// A figure a step took in a child, or why there is none.
struct ChildFigure {
    std::optional<std::size_t> figure;
    std::string failure;
};

// Runs step in a forked child and answers the figure it returns. Fails
// when the child cannot be started, the step throws, or the child ends
// without answering; a child that has not answered within
// kMaxChildMeasureSeconds (a hang, not a slow step) is killed.
inline constexpr int kMaxChildMeasureSeconds = 300;
ChildFigure MeasureInChild(const std::function<std::size_t()>& step);

}  // namespace TestSupport
