#pragma once

// Sets the process command line for the life of the object, or leaves none
// set when no tokens are given, and leaves none set when it goes, as a test
// process starts. Header-only, like AssertRecorder.

#include <optional>

#include "Utils/Base/CommandLine.h"

namespace TestSupport {

class ScopedProcessCommandLine {
public:
    explicit ScopedProcessCommandLine(const std::optional<Base::CommandLine::Tokens>& tokens = std::nullopt)
    {
        Base::CommandLine::ResetForCurrentProcessForTesting();
        if (tokens) {
            Base::CommandLine::SetForCurrentProcess(Base::CommandLine(*tokens));
        }
    }
    ~ScopedProcessCommandLine() { Base::CommandLine::ResetForCurrentProcessForTesting(); }

    ScopedProcessCommandLine(const ScopedProcessCommandLine&) = delete;
    ScopedProcessCommandLine& operator=(const ScopedProcessCommandLine&) = delete;
};

}  // namespace TestSupport
