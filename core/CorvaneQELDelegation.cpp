/*
 * Hands the work of a start over to another process. Delegate returns at once in a process that is
 * already primary; otherwise it runs the delegate service and returns the resulting status. At
 * shutdown the storage's queue is read from the front: the oldest readable message gets a child
 * process, and the ones behind it go to the database. That child starts through
 * LaunchChildProcess, which has GetCommandLineForChild turn the message's tokens into its own,
 * with this process's id as the parent to wait for.
 */
#include "CorvaneQEL.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "Analytics/ScopedAnalyticsEvent.h"
#include "Delegation/DelegationCommandLine.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "Utils/Base/Environment.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Process/Process.h"

namespace {

constexpr const wchar_t* kShortcutToOriginalInstallSwitch = L"--shortcut-to-original-install";
constexpr const wchar_t* kRuntimeArgumentsSwitch = L"--runtime-arguments";
constexpr const wchar_t* kSessionIdSwitch = L"--session-id";
constexpr const wchar_t* kWaitForParentSwitch = L"--wait-for-parent";
// Switches that belong to the parent alone; the child gets its own
// "--wait-for-parent".
constexpr const wchar_t* kParentOnlySwitches[] = {kWaitForParentSwitch, L"--force-auto-update", L"--parent-source"};

// A status outside these three is not logged here; the caller still gets it from Delegate and has
// to act on it.
void LogDelegationStatus(StatusCode status)
{
    switch (status) {
    case StatusCode::Delegated:
        QEL_LOG(INFO, "GENERAL") << "Delegated to the running process. Terminating";
        break;
    case StatusCode::StartedAsChildProcess:
        QEL_LOG(INFO, "GENERAL") << "Started as a child process and acquired primary ownership";
        break;
    case StatusCode::ForcefullyAcquiredPrimaryOwnership:
        QEL_LOG(INFO, "GENERAL") << "<- Acquired Primary Ownership Forcefully";
        break;
    default:
        break;
    }
}

// The oldest queued message that reads as a child's command line; the ones
// before it that do not are logged and dropped.
std::optional<std::pair<std::wstring, Base::CommandLine>> PopLateDelegationMessage(DelegationMessageStorage& storage)
{
    // The loop stops at the first message that parses, so the ones behind it stay queued for the
    // caller to store. An empty queue ends it as well.
    while (std::optional<std::wstring> message = storage.PopDelegationMessage()) {
        util::ValueOrError<Base::CommandLine> commandLine = Delegation::ParseDelegationCommandLine(*message);
        if (commandLine.has_value()) {
            // The raw text is returned beside the parsed command line because PutBackFirst needs
            // the message itself if the launch fails.
            return std::make_pair(std::move(*message), std::move(commandLine).get_value());
        }
        QEL_LOG(ERROR, "SHUTDOWN") << "Unable to parse late delegation message: " << commandLine.get_error();
    }
    QEL_LOG(INFO, "SHUTDOWN") << "No late delegation messages";
    return std::nullopt;
}

// Puts the message back in front of the queued ones.
void PutBackFirst(DelegationMessageStorage& storage, const std::wstring& message)
{
    // Messages are added at the end, so the queue is emptied before the message goes in and the
    // rest follow in their old order. With "two" queued and "one" put back, it becomes "one",
    // "two".
    std::deque<std::wstring> rest = storage.TakeDelegationMessages();
    storage.AddDelegationMessage(message);
    for (const std::wstring& text : rest) {
        storage.AddDelegationMessage(text);
    }
}

}  // namespace

// The delegation info and the takeover setting are handed to the service before it is started, and
// its status is read after Start has returned.
StatusCode CorvaneQEL::Delegate()
{
    m_delegateService.SetDelegationInfo(
        *CommandLineInfo::Get(), m_sessionId, IsOwnVersionForbiddenByPinnedVersionPattern());
    m_delegateService.SetTakeoverManagerExperimental(m_masterConfig.GetTakeoverManagerExperimental());
    if (m_delegateService.IsPrimary()) {
        QEL_LOG(INFO, "GENERAL") << "Continuing on with loading app as we are currently the primary QEL.";
        return StatusCode::Success;
    }

    // Created after the primary check, so a process that is already primary has no delegation
    // event.
    ScopedAnalyticsEvent event(L"delegation", m_analyticsManager.get());
    event.SetValue(L"startDelegation", Utils::Common::TimeUtils::GetCurrentUtcTimestamp());
    m_delegateService.Start();
    const StatusCode status = m_delegateService.GetStatus();
    event.SetValue(L"status", static_cast<int>(status));
    LogDelegationStatus(status);
    return status;
}

// Gives at most one queued message to a child. If no message can be read it returns before the
// store step, so nothing is written then.
void CorvaneQEL::HandleLateDelegationMessagesIfNeeded()
{
    DelegationMessageStorage* storage = DelegationMessageStorageFactory::GetForContext();
    if (!storage) {
        QEL_LOG(WARNING, "SHUTDOWN") << "Unable to obtain delegation message storage";
        return;
    }
    std::optional<std::pair<std::wstring, Base::CommandLine>> message = PopLateDelegationMessage(*storage);
    if (!message) {
        return;
    }
    const Base::FilePath program = Paths::GetBundleDirectoryPath().Append(Paths::GetQelBundleFileName());
    // The tokens start with the sender's program path, but the child runs this bundle's program.
    // No working directory is given for it.
    if (LaunchChildProcess(program, std::nullopt, message->second.AsTokens(Base::CommandLine::WithBinary::Yes))) {
        QEL_LOG(INFO, "SHUTDOWN") << "Launched child for late delegation message";
    } else {
        QEL_LOG(ERROR, "SHUTDOWN") << "Unable to launch child process for late delegation message";
        // Without a child every message is stored, this one first.
        PutBackFirst(*storage, message->first);
    }
    // Reached whether or not the child started. A message handed to a child has already been
    // popped and is not written again; one that was put back is written first.
    if (util::VoidOrError stored = storage->StoreDelegationMessagesInDatabase(); stored.has_error()) {
        QEL_LOG(WARNING, "SHUTDOWN") << "Failed to store late delegation messages: " << stored.get_error();
    }
}

// The result tells whether the child started. A failure to store the messages afterwards is logged
// and still gives true, because the child is already running.
bool CorvaneQEL::LaunchChildProcess(const Base::FilePath& program, std::optional<Base::FilePath> workingDirectory,
    const Base::CommandLine::Tokens& tokens)
{
    util::ValueOrError<Base::CommandLine::Tokens> childTokens = GetCommandLineForChild(tokens);
    if (childTokens.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to create cmd for child process: " << childTokens.get_error();
        return false;
    }
    const std::unique_ptr<Base::Process> child =
        LaunchProcess(Base::CommandLine::FromBinaryAndArgs(program, childTokens.get_value()), workingDirectory);
    // A failed launch is reported through the returned process object, which also holds the error
    // text.
    if (!child->IsValid()) {
        QEL_LOG(ERROR, "GENERAL") << "Launching child process failed with error: " << child->GetErrorMessage();
        return false;
    }
    QEL_LOG(INFO, "GENERAL") << "Successfully created child process with PID " << child->GetPid().ToHexString();

    // Both steps wait until the child is known to run, so a failed launch leaves the handler in
    // place. The handler is destroyed before the queue is written.
    if (m_messageHandler) {
        m_messageHandler->Destroy();
        QEL_LOG(INFO, "GENERAL") << "Storing delegation messages in database";
        if (util::VoidOrError stored =
                DelegationMessageStorageFactory::GetForContext()->StoreDelegationMessagesInDatabase();
            stored.has_error()) {
            QEL_LOG(ERROR, "GENERAL") << "Failed to store delegation messages in database: " << stored.get_error();
        }
    }
    return true;
}

// Works on a copy of the tokens and keeps their program name in front. From "prog
// --wait-for-parent=5 --config=u" in process 77, the 5 is dropped and "--wait-for-parent=77" is
// added at the end; the session id is added if the tokens have none.
util::ValueOrError<Base::CommandLine::Tokens> CorvaneQEL::GetCommandLineForChild(
    const Base::CommandLine::Tokens& tokens) const
{
    const util::ValueOrError<util::SerializableProcessId> processId =
        Utils::Environment::GetCurrentSerializableProcessId();
    // Without its own id the parent cannot be named to the child, so no command line is made and
    // LaunchChildProcess returns false.
    if (processId.has_error()) {
        return util::MakeError(processId.get_error());
    }
    const std::wstring parentId = std::to_wstring(processId->get());
    const CommandLineInfo& processCommandLine = *CommandLineInfo::Get();

    // Values travel as argument tokens, never through a shell, so they go
    // over exactly as they are: quotes added here would reach the child as
    // part of the value.
    Base::CommandLine commandLine = Base::CommandLine::FromTokens(tokens);
    // A value already given wins over this bundle's folder. It is removed and appended again,
    // which moves it behind the other tokens: "--shortcut-to-original-install=/orig --no-ui"
    // becomes "--no-ui --shortcut-to-original-install=/orig". With the setting off, the switch
    // stays where it was.
    if (m_masterConfig.GetShortcutPointsToOriginalInstall()) {
        if (std::optional<std::wstring> original = commandLine.GetSwitchValue(kShortcutToOriginalInstallSwitch)) {
            commandLine.RemoveSwitch(kShortcutToOriginalInstallSwitch);
            commandLine.AppendSwitchWithValue(kShortcutToOriginalInstallSwitch, *original);
        } else {
            QEL_LOG(INFO, "VERBOSE") << "shortcutPointsToOriginalInstall specified, passing it as a command line flag";
            commandLine.AppendSwitchWithValue(
                kShortcutToOriginalInstallSwitch, Paths::GetBundleDirectoryPath().AsWString());
        }
    }
    // Has to run before "--wait-for-parent" is appended below, or the child's own switch would be
    // removed with the parent's.
    for (const wchar_t* parentOnly : kParentOnlySwitches) {
        commandLine.RemoveSwitch(parentOnly);
    }
    // The values are read before the removal, which takes out each occurrence of the switch. They
    // are then appended one token per value, in their old order, so two separated occurrences end
    // up next to each other.
    const Base::CommandLine::Tokens runtimeArguments = commandLine.GetSwitchValues(kRuntimeArgumentsSwitch);
    commandLine.RemoveSwitch(kRuntimeArgumentsSwitch);
    for (const std::wstring& value : runtimeArguments) {
        commandLine.AppendSwitch(std::wstring(kRuntimeArgumentsSwitch) + L'=' + value);
    }
    // A session id in the tokens is kept, so a child started for a late message runs under the id
    // that came with that message and not under this process's.
    if (!commandLine.GetSwitchValue(kSessionIdSwitch)) {
        commandLine.AppendSwitch(processCommandLine.MakeSessionIdSwitch(UTF8ToWide(m_sessionId)));
    }
    commandLine.AppendSwitch(processCommandLine.GetChildProcessSwitch());
    commandLine.AppendSwitchWithValue(kWaitForParentSwitch, parentId);
    return commandLine.AsTokens(Base::CommandLine::WithBinary::Yes);
}
