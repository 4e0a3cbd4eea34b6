#pragma once

// Runs of the real program (the object's own bundle of it, a copy, or the
// bundle the build makes) as child processes, in surroundings of the test's
// own: a private folder that is HOME and holds the XDG folders, the folder
// of fixed-name files (QEL_TEST_FIXED_TMP: lock, sockets) and the machine's
// Application Support folder (QEL_TEST_MACHINE_APP_SUPPORT: the registry
// file of the LocalConfiguration, written before each start), with TZ=UTC,
// the local endpoint's authority trusted (QEL_TEST_CA_FILE) and analytics
// sent to its ingest route (QEL_TEST_ANALYTICS_URL). No display is given
// unless SetDisplay names one, so every dialog is written to standard error,
// and no proxy unless SetVariable names one (kProxyVariables): the test's
// own proxy variables never reach the runs.
//
// Runs of one object share these surroundings, so copies of the program
// meet as they would on one desktop. When the object goes, every process
// still running in them (the runs and whatever the program started, known by
// the environment they inherited) is killed and awaited.
//
// A copy that takes over from a primary instance it cannot reach ends every
// process of its user whose bundle carries its bundle identifier. So that
// tests neither end nor are ended by other copies on the machine (other
// tests', the person's own program), every bundle these objects make for
// runs carries an identifier of its own (UniqueBundleIdentifier: the
// program's with ".test.", the test process's id and a count): the object's
// own bundle, which runs start unless told another, and every CopyBundle.
// Only a test that names BuiltBundle runs the program under its default
// identifier.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeptFiles.h"
#include "LocalConfiguration.h"
#include "ReleaseServer.h"
#include "ScopedChildProcesses.h"
#include "TempFolder.h"

namespace TestSupport {

// How long a test waits for a run to end, and for what a run brings about (an
// event, a file, a process): long, as the sanitized program on a loaded
// machine is slow.
inline constexpr auto kTimeout = std::chrono::seconds(60);
inline constexpr int kRunTimeoutMs = static_cast<int>(std::chrono::milliseconds(kTimeout).count());
// How long ProgramRuns::WaitWhileWorking waits at most while the runs work.
inline constexpr auto kLongestWait = 10 * kTimeout;

// What a parent sees of the program's status code: its low 8 bits (303 as
// 47).
inline int AsSeenByParent(int statusCode)
{
    return statusCode & 0xff;
}

// The environment of a running process, one "NAME=value" text each; empty
// once it has ended or when it may not be read.
std::vector<std::string> EnvironmentOf(pid_t pid);

// One run: its process and its standard output and error.
class ProgramRun {
public:
    ProgramRun(Platform::ChildProcess* process, std::filesystem::path output, std::filesystem::path errors);

    pid_t Pid() const { return m_process->Pid(); }
    bool IsRunning() { return m_process->IsRunning(); }
    // True when the run ended within timeoutMs.
    bool WaitForExit(int timeoutMs) { return m_process->WaitForExit(timeoutMs); }
    // What a parent sees: the low 8 bits of the program's status code (303
    // as 47), 128 + N after signal N; nullopt while it runs.
    std::optional<int> ExitStatus() { return m_process->ExitStatus(); }
    // True when the signal was sent to the running program.
    bool Signal(int signal);
    std::string Stdout() const;
    std::string Stderr() const;

private:
    Platform::ChildProcess* m_process;
    std::filesystem::path m_output;
    std::filesystem::path m_errors;
};

class ProgramRuns {
public:
    ProgramRuns();
    ~ProgramRuns();

    ProgramRuns(const ProgramRuns&) = delete;
    ProgramRuns& operator=(const ProgramRuns&) = delete;

    // The bundle the build makes ("CorvaneQEL.app" in the build folder),
    // under the program's default identifier.
    static std::filesystem::path BuiltBundle();
    // Copies the built bundle, links and modes kept, into folder as
    // "CorvaneQEL.app" and answers the copy, whose Info.plist carries
    // bundleIdentifier or, when none is given, a unique one. The copy's files
    // are its own: a test or a run may change them.
    static std::filesystem::path CopyBundle(
        const std::filesystem::path& folder, const std::optional<std::string>& bundleIdentifier = std::nullopt);
    // Makes the same bundle cheaply: its folders are new and its Info.plist,
    // carrying bundleIdentifier, is a file of its own, but its other files
    // are hard links to the built bundle's (copies on another file system),
    // so the system reports its runs' executable in it. Nothing may write
    // into those files, nor change their mode or owner: a change would reach
    // the built bundle. A test that changes its bundle's files runs a
    // CopyBundle; a ProgramRuns fails the test during whose life a built
    // file changed, and gives the file back its mode and owner.
    static std::filesystem::path LinkBundle(const std::filesystem::path& folder, const std::string& bundleIdentifier);

    // The object's own bundle (made by LinkBundle) that Start runs unless
    // given another, and its identifier.
    const std::filesystem::path& Bundle() const { return m_bundle; }
    const std::string& BundleIdentifier() const { return m_bundleIdentifier; }

    ReleaseServer& Server() { return m_server; }
    LocalConfiguration& Configuration() { return m_configuration; }
    // The script stand-in runtimes started by later runs play
    // (QEL_TEST_RUNTIME_SCRIPT).
    void SetRuntimeScript(const std::filesystem::path& script) { m_runtimeScript = script; }
    // The X display (DISPLAY) later runs show their dialogs on.
    void SetDisplay(const std::string& display) { m_display = display; }
    // The folder later runs start in (the test's own until given).
    void SetWorkingFolder(const std::filesystem::path& folder) { m_workingFolder = folder; }
    // The file in which the download windows of runs on the display record
    // what they show (GtkDialogPresenter::kDownloadRecordTestVariable).
    std::filesystem::path DownloadRecord() const;
    // A variable later runs get, in place of the test's own and of these
    // surroundings' (TMPDIR, or QEL_TEST_KILL_AFTER, for example).
    void SetVariable(const std::string& name, const std::string& value) { m_variables[name] = value; }
    void RemoveVariable(const std::string& name) { m_variables.erase(name); }
    // Whether later runs start as the user "nobody" when the test runs as
    // root, so that permissions hold for them as for an ordinary user;
    // nothing changes when the test is not root. Turning it on gives that
    // user everything in these surroundings so far (HOME with what the test
    // put there, the XDG folders, the fixed-name folder, the machine's
    // Application Support, the runs' output); what the test makes afterwards
    // stays its own, out of the runs' reach where its modes say so.
    void SetUnprivileged(bool unprivileged);

    // Writes the configuration and starts the executable of bundle (the
    // object's own when none is given) with the arguments. The run lives as
    // long as this object.
    ProgramRun& Start(const std::vector<std::string>& arguments) { return Start(arguments, m_bundle); }
    ProgramRun& Start(const std::vector<std::string>& arguments, const std::filesystem::path& bundle);
    // Starts another program, one that starts this one (xdg-open, for
    // example), with the environment runs get; it runs as the test's user.
    ProgramRun& StartCommand(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

    const std::filesystem::path& Home() const { return m_home; }
    // The program's data folder ("Corvane/qel" in XDG_DATA_HOME).
    std::filesystem::path DataFolder() const;
    std::filesystem::path FixedTemporaryFolder() const;
    std::filesystem::path MachineApplicationSupport() const;
    // The program log ("logs/qel.log" in the data folder).
    std::string ProgramLog() const;
    // The processes running in these surroundings, runs and their offspring.
    std::vector<pid_t> RunningProcesses() const;
    // Runs the thread's run loop until done holds, for as long as the
    // processes of these surroundings work towards it: on a loaded machine a
    // record that surely comes (a run's end, a log line, a file) may take
    // longer than kTimeout. True once done holds; false when it does not
    // after those processes used no processor time for kTimeout, or after
    // kLongestWait in all.
    bool WaitWhileWorking(const std::function<bool()>& done) const;
    // The same for the run's end.
    bool WaitForEnd(ProgramRun& run) const
    {
        return WaitWhileWorking([&run] { return !run.IsRunning(); });
    }

private:
    std::vector<std::string> Environment() const;
    void KillRunningProcesses() const;

    TempFolder m_folder;
    std::filesystem::path m_home;
    std::string m_bundleIdentifier;
    std::filesystem::path m_bundle;
    ReleaseServer m_server;
    LocalConfiguration m_configuration;
    ScopedChildProcesses m_processes;
    std::vector<std::unique_ptr<ProgramRun>> m_runs;
    std::optional<std::filesystem::path> m_runtimeScript;
    std::optional<std::string> m_display;
    std::optional<std::filesystem::path> m_workingFolder;
    std::map<std::string, std::string> m_variables;
    bool m_unprivileged = false;
    // The built bundle's files that LinkBundle's copies share (the
    // Info.plist is each copy's own), checked when the object goes.
    KeptFiles m_builtFiles;
};

}  // namespace TestSupport
