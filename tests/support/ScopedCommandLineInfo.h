#pragma once

// Makes the process-wide parsed command line (CommandLineInfo::Get) one of
// the given tokens for the life of the object, and puts back the one it
// replaced when it goes. Header-only, like AssertRecorder.

#include <memory>

#include "Utils/Base/CommandLine.h"
#include "Utils/CommandLine/CommandLineInfo.h"

namespace TestSupport {

class ScopedCommandLineInfo {
public:
    // The first token is the program.
    explicit ScopedCommandLineInfo(const Base::CommandLine::Tokens& tokens)
        : m_previous(CommandLineInfo::ReplaceForTesting(
              std::make_unique<CommandLineInfo>(Base::CommandLine::FromTokens(tokens), L"")))
    {
    }
    ~ScopedCommandLineInfo() { CommandLineInfo::ReplaceForTesting(std::move(m_previous)); }

    ScopedCommandLineInfo(const ScopedCommandLineInfo&) = delete;
    ScopedCommandLineInfo& operator=(const ScopedCommandLineInfo&) = delete;

private:
    std::unique_ptr<CommandLineInfo> m_previous;
};

}  // namespace TestSupport
