#pragma once

// The calling thread's stack as text for diagnostic reports: one frame a
// line, innermost first, each line ending in a line feed, with mangled C++
// names replaced by their readable form. At most 64 frames are taken; a
// stack that cannot be read gives empty text, and a name that cannot be
// demangled stays as it is. Names of functions appear only for symbols the
// executable exports (link with -rdynamic).

#include <cstddef>
#include <string>

class StackTrace {
public:
    explicit StackTrace(std::size_t maxFrames);

    std::string ToString() const;

    // The line with every mangled name ("_Z" and the letters, digits and
    // '_' after it) that demangles replaced by its readable form.
    static std::string DemangleLine(std::string line);

private:
    std::string m_trace;
};
