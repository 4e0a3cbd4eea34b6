#pragma once

// Starting another program (an application bundle or a single executable)
// and watching it.
//
// LaunchProcess never fails outright: every failure is held in the returned
// handle (IsValid false, GetErrorMessage the reason). A valid handle stays
// valid after the program has ended. Destroying the handle neither stops the
// program nor waits for it. The child inherits this process's environment
// and standard streams; its arguments reach it as given, never through a
// shell.
//
// The exit code of a program ended by a signal is 128 plus the signal
// number (143 after Terminate's SIGTERM).

#include <memory>
#include <optional>
#include <string>

#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/Time.h"
#include "Utils/Base/value_or_error.h"

namespace Platform {
class ChildProcess;
}

namespace Base {

class Process {
public:
    virtual ~Process();

    virtual bool IsValid() const = 0;
    virtual std::string GetErrorMessage() const = 0;
    // Sends SIGTERM, then waits as WaitForExit does.
    virtual util::VoidOrError Terminate(TimeDelta timeout) = 0;
    // TimeDelta::Max() waits without limit; a negative timeout only checks.
    virtual util::VoidOrError WaitForExit(TimeDelta timeout) = 0;
    virtual util::SerializableProcessId GetPid() const = 0;
    virtual util::SerializableProcessHandle GetProcessHandle() const = 0;
    virtual util::ValueOrError<int> GetProcessExitCode() = 0;
    // The pidfd taken when the process was started, readable once it has
    // ended (Platform::ExitWatcher); owned by this object; -1 when there is
    // none.
    virtual int GetExitDescriptor() const = 0;
};

class ProcessMac : public Process {
public:
    explicit ProcessMac(std::unique_ptr<Platform::ChildProcess> task);
    explicit ProcessMac(std::string errorMessage);
    ~ProcessMac() override;

    bool IsValid() const override;
    std::string GetErrorMessage() const override;
    util::VoidOrError Terminate(TimeDelta timeout) override;
    util::VoidOrError WaitForExit(TimeDelta timeout) override;
    util::SerializableProcessId GetPid() const override;
    // Not available on this platform: an assertion report and a null handle.
    util::SerializableProcessHandle GetProcessHandle() const override;
    util::ValueOrError<int> GetProcessExitCode() override;
    int GetExitDescriptor() const override;

private:
    std::optional<std::string> m_errorMsg;
    std::unique_ptr<Platform::ChildProcess> m_task;
};

}  // namespace Base

// Runs the command line's first token with the other tokens as arguments,
// in workingDirectory when one is given. A relative program path is run
// through "/usr/bin/env", which searches PATH. A folder must be a bundle
// "Name.app" and runs "Name.app/Contents/MacOS/Name".
std::unique_ptr<Base::Process> LaunchProcess(
    const Base::CommandLine& commandLine, const std::optional<Base::FilePath>& workingDirectory);
