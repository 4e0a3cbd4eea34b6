/*
 * Captures the stack once, in the constructor, and keeps it as text, so ToString can be called
 * later from anywhere. Each symbol line passes through DemangleLine before it is stored.
 */
#include "Utils/Common/StackTrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxFrames = 64;

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

StackTrace::StackTrace(std::size_t maxFrames)
{
    void* frames[kMaxFrames];
    // The cap keeps backtrace within the fixed array.
    const int count = backtrace(frames, static_cast<int>(std::min(maxFrames, kMaxFrames)));
    if (count <= 0) {
        return;
    }
    char** lines = backtrace_symbols(frames, count);
    if (lines == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        m_trace += DemangleLine(lines[i]) + "\n";
    }
    // backtrace_symbols returns one allocated block, so the single lines must not be freed.
    std::free(lines);
}

std::string StackTrace::ToString() const
{
    return m_trace;
}

std::string StackTrace::DemangleLine(std::string line)
{
    std::size_t position = 0;
    while ((position = line.find("_Z", position)) != std::string::npos) {
        std::size_t end = position;
        while (end < line.size() && IsNameCharacter(line[end])) {
            ++end;
        }
        int status = 0;
        char* demangled = abi::__cxa_demangle(line.substr(position, end - position).c_str(), nullptr, nullptr, &status);
        if (status == 0 && demangled != nullptr) {
            const std::string readable = demangled;
            line.replace(position, end - position, readable);
            // Continues behind the inserted name, which is not searched again.
            position += readable.size();
        } else {
            // Steps over this "_Z"; otherwise find would return it forever.
            position += 2;
        }
        std::free(demangled);
    }
    return line;
}
