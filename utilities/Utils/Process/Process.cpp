/*
 * Starts a command line as a child process and wraps it for waiting, ending and reading the exit
 * code. LaunchProcess converts the tokens to UTF-8, settles which file to execute, builds the
 * argument list and spawns the child. A step that fails gives a ProcessMac that holds only a
 * message, so the result is an object and not a null pointer. Callers ask IsValid first:
 * GetErrorMessage belongs to a failed launch, waiting and the exit code to a started one.
 */
#include "Utils/Process/Process.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "platform/Process/ChildProcess.h"

namespace {

constexpr const char* kEnvProgram = "/usr/bin/env";
constexpr const char* kBundleExtension = ".app";

}  // namespace

namespace Base {

Process::~Process() = default;

ProcessMac::ProcessMac(std::unique_ptr<Platform::ChildProcess> task) : m_task(std::move(task)) { }

// The failed state: without a task IsValid answers false.
ProcessMac::ProcessMac(std::string errorMessage) : m_errorMsg(std::move(errorMessage)) { }

ProcessMac::~ProcessMac() = default;

bool ProcessMac::IsValid() const
{
    return m_task != nullptr;
}

std::string ProcessMac::GetErrorMessage() const
{
    QEL_ASSERT(m_errorMsg.has_value());
    return m_errorMsg.value_or(std::string());
}

util::VoidOrError ProcessMac::Terminate(TimeDelta timeout)
{
    if (!m_task) {
        return util::MakeError("Process has not been successfully started");
    }
    // A process that has already ended counts as success, so a repeated call gives success too.
    if (!m_task->IsRunning()) {
        return util::Success();
    }
    m_task->Terminate();
    // Success means that the exit was seen in time, not just that it was requested. After a
    // timeout error the process may still be running.
    return WaitForExit(timeout);
}

util::VoidOrError ProcessMac::WaitForExit(TimeDelta timeout)
{
    QEL_ASSERT(m_task != nullptr);
    if (!m_task || !m_task->IsRunning()) {
        return util::Success();
    }
    // is_inf holds for both infinities, so the sign is checked too. Negative infinity falls
    // through to the timeout error instead of waiting without end.
    if (timeout.is_inf() && timeout.InMicroseconds() > 0) {
        m_task->WaitForExit(-1);
        return util::Success();
    }
    // Whole milliseconds, rounded up so the wait is never shorter than asked.
    const std::int64_t us = timeout.InMicroseconds();
    // 1500 us gives 1 + 1 = 2 ms, while 2000 us stays 2 ms. The cap at INT_MAX keeps the cast from
    // overflowing and limits a finite wait to about 24 days. A negative timeout skips the wait and
    // gives the error.
    if (us >= 0 &&
        m_task->WaitForExit(static_cast<int>(std::min<std::int64_t>(us / 1000 + (us % 1000 != 0), INT_MAX)))) {
        return util::Success();
    }
    return util::MakeError("::WaitForExit [" + GetPid().ToHexString() + "]: Timed out after " +
        std::to_string(timeout.InMilliseconds()) + " ms");
}

util::SerializableProcessId ProcessMac::GetPid() const
{
    QEL_ASSERT(m_task != nullptr);
    return m_task ? util::SerializableProcessId(m_task->Pid()) : util::SerializableProcessId();
}

util::SerializableProcessHandle ProcessMac::GetProcessHandle() const
{
    QEL_ASSERT_MSG(false, "Not implemented");
    return util::SerializableProcessHandle();
}

util::ValueOrError<int> ProcessMac::GetProcessExitCode()
{
    QEL_ASSERT(m_task != nullptr);
    if (!m_task) {
        return 0;
    }
    const auto status = m_task->ExitStatus();
    // No status means that the process has not ended, so callers wait for the exit before they ask
    // for the code.
    if (!status) {
        return util::MakeError("The process is still running");
    }
    return *status;
}

int ProcessMac::GetExitDescriptor() const
{
    // Does not assert, unlike GetPid, so it can be asked after a failed launch as well.
    return m_task ? m_task->ExitDescriptor() : -1;
}

}  // namespace Base

namespace {

// The file to execute for a program path, or the reason there is none.
util::ValueOrError<Base::FilePath> ResolveExecutable(const Base::FilePath& program)
{
    const auto isDirectory = Base::IsDirectory(program);
    const auto isFile = Base::IsRegularFile(program);
    if (isDirectory.has_error()) {
        return util::MakeError(isDirectory.get_error());
    }
    if (isDirectory.get_value()) {
        // A folder is accepted only as a bundle, and the extension has to match ".app" exactly.
        if (program.Extension() != kBundleExtension) {
            return util::MakeError("Given path is a directory which is not a bundle");
        }
        const Base::FilePath executable(Platform::BundleExecutablePath(program.value()));
        const auto found = Base::IsRegularFile(executable);
        // A failed check and a missing file give the same message, so the cause of a failed check
        // is not passed on.
        if (!found.has_value() || !found.get_value()) {
            return util::MakeError("No expected binary inside the bundle");
        }
        return executable;
    }
    if (isFile.has_error()) {
        return util::MakeError(isFile.get_error());
    }
    if (!isFile.get_value()) {
        return util::MakeError("Given path is neither valid app bundle nor single binary");
    }
    return program;
}

// Every token of the command line as UTF-8, or the reason there is none.
util::ValueOrError<std::vector<std::string>> Utf8Tokens(const Base::CommandLine& commandLine)
{
    std::vector<std::string> tokens;
    // The program itself is the first token, which LaunchProcess relies on when it leaves that
    // token out.
    for (const std::wstring& token : commandLine.AsTokens(Base::CommandLine::WithBinary::Yes)) {
        // Checked before the conversion, so text such as a lone surrogate stops the launch instead
        // of reaching the child altered.
        if (!base::IsWideStringValid(token)) {
            return util::MakeError("The command line is not valid Unicode text");
        }
        tokens.push_back(WideToUTF8(token));
    }
    return tokens;
}

}  // namespace

std::unique_ptr<Base::Process> LaunchProcess(
    const Base::CommandLine& commandLine, const std::optional<Base::FilePath>& workingDirectory)
{
    const auto tokens = Utf8Tokens(commandLine);
    if (tokens.has_error()) {
        return std::make_unique<Base::ProcessMac>(tokens.get_error());
    }
    const Base::FilePath binary = commandLine.GetBinary();
    // Only an absolute path is executed directly. A name such as "ls" goes through env, which
    // searches PATH for it.
    const bool throughEnv = binary.value().empty() || binary.value().front() != '/';
    const auto executable = ResolveExecutable(throughEnv ? Base::FilePath(kEnvProgram) : binary);
    if (executable.has_error()) {
        return std::make_unique<Base::ProcessMac>(executable.get_error());
    }

    std::vector<std::string> argv{std::string(executable.get_value().value())};
    const auto& all = tokens.get_value();
    // The resolved file is the first argument. "/bin/ls -l" gives {"/bin/ls", "-l"}, its own first
    // token skipped, while "ls -l" gives {"/usr/bin/env", "ls", "-l"}, as env needs the name. For
    // a bundle the first argument is the executable inside it.
    argv.insert(argv.end(), all.begin() + (throughEnv ? 0 : 1), all.end());
    std::optional<std::string> folder;
    if (workingDirectory) {
        folder = workingDirectory->value();
    }
    auto child = Platform::ChildProcess::Spawn(executable.get_value().value(), argv, folder);
    if (child.has_error()) {
        return std::make_unique<Base::ProcessMac>(child.get_error());
    }
    // The value is moved out because the child has a single owner, from here on the ProcessMac.
    return std::make_unique<Base::ProcessMac>(std::move(child).get_value());
}
