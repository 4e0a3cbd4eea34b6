#pragma once

// The child processes of a test: each is ended (SIGTERM) and awaited when the
// object goes, so none outlives its test. Header-only, like AssertRecorder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Process/ChildProcess.h"

namespace TestSupport {

class ScopedChildProcesses {
public:
    ScopedChildProcesses() = default;
    ~ScopedChildProcesses()
    {
        for (const auto& process : m_processes) {
            process->Terminate();
            process->WaitForExit(10000);
        }
    }

    ScopedChildProcesses(const ScopedChildProcesses&) = delete;
    ScopedChildProcesses& operator=(const ScopedChildProcesses&) = delete;

    // Runs the executable with the arguments (its path as argv[0]); null,
    // after a test failure, when it cannot be started.
    Platform::ChildProcess* Start(const std::filesystem::path& executable,
        const std::vector<std::string>& arguments = {}, const Platform::ChildSetup& setup = {})
    {
        std::vector<std::string> argv{executable.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = Platform::ChildProcess::Spawn(executable.string(), argv, setup);
        if (child.has_error()) {
            ADD_FAILURE() << child.get_error();
            return nullptr;
        }
        m_processes.push_back(std::move(child).get_value());
        return m_processes.back().get();
    }

private:
    std::vector<std::unique_ptr<Platform::ChildProcess>> m_processes;
};

}  // namespace TestSupport
