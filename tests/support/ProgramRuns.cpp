/*
 * Starts the program as child processes inside a private folder and finds, awaits and ends
 * whatever runs there. The constructor lays out the folder and links a bundle, each start writes
 * the configuration and passes a freshly built environment, and output goes to files that a
 * ProgramRun reads on demand. One environment entry naming the private folder marks the processes,
 * and both the waiting and the final killing go by that mark rather than by parentage.
 */
#include "ProgramRuns.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "BundleInfoPlist.h"
#include "BusPeer.h"
#include "FileText.h"
#include "ProgramCopies.h"
#include "RunLoopUntil.h"
#include "ScopedEnvironment.h"
#include "Unprivileged.h"
#include "platform/Bundle/Bundle.h"
#include "platform/Dialog/GtkDialogPresenter.h"
#include "platform/Folders/Folders.h"
#include "platform/Http/HttpTransport.h"
#include "platform/Process/RunningProcess.h"

extern char** environ;

namespace TestSupport {

namespace {

namespace fs = std::filesystem;

// Applies to each process in turn, so three that do not go can take 30 seconds together.
constexpr int kEndTimeoutMs = 10000;
constexpr const char* kAnalyticsUrlTestVariable = "QEL_TEST_ANALYTICS_URL";

// Variables of the test's own environment that the runs get from these
// surroundings, or must not get at all: a proxy of the person's or the
// machine's, for one, would take the runs' exchanges off this machine.
bool IsReplaced(const std::string& entry)
{
    // An entry ending in "=" matches one variable exactly, so "TZ=" leaves TZDIR alone, while
    // "XDG_" and "QEL_TEST_" drop whole families.
    static const char* const kPrefixes[] = {"HOME=", "XDG_", "TZ=", "QEL_TEST_", "DISPLAY=", "WAYLAND_DISPLAY="};
    const std::string name = entry.substr(0, entry.find('='));
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
               [&](const char* prefix) { return entry.rfind(prefix, 0) == 0; }) ||
        std::any_of(std::begin(kProxyVariables), std::end(kProxyVariables),
            [&](const char* proxyVariable) { return name == proxyVariable; });
}

std::string Entry(const std::string& name, const fs::path& value)
{
    return name + "=" + value.string();
}

// The processor time the process used so far, in clock ticks (its user and
// system time in /proc/<pid>/stat, after the name); 0 once it has ended.
unsigned long long ProcessorTicks(pid_t pid)
{
    const std::string stat = ReadFileText(fs::path("/proc") / std::to_string(pid) / "stat");
    // The name stands in parentheses and may itself hold spaces or ")", so only the last ")"
    // surely ends it.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    // The state and the ten fields after it come before the user time.
    for (int skipped = 0; skipped < 11 && fields >> field; ++skipped) {
    }
    // The state is field 3 of the line, so skipping eleven leaves the user time, field 14, and the
    // system time, field 15. Both start at 0 so that a line cut short adds nothing undefined.
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return user + system;
}

}  // namespace

std::vector<std::string> EnvironmentOf(pid_t pid)
{
    const std::string text = ReadFileText(fs::path("/proc") / std::to_string(pid) / "environ");
    std::vector<std::string> entries;
    // Entries end in a null character: "A=1", null, "B=2", null is 8 characters, so start goes 0,
    // 4, 8 and the loop ends without an empty entry. A last entry lacking its null is taken up to
    // the end of the text.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        entries.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return entries;
}

ProgramRun::ProgramRun(Platform::ChildProcess* process, fs::path output, fs::path errors)
    : m_process(process), m_output(std::move(output)), m_errors(std::move(errors))
{
}

bool ProgramRun::Signal(int signal)
{
    // Asks first whether the process still runs, since the id of an ended and reaped one may
    // belong to another process.
    return m_process->IsRunning() && kill(m_process->Pid(), signal) == 0;
}

std::string ProgramRun::Stdout() const
{
    return ReadFileText(m_output);
}

std::string ProgramRun::Stderr() const
{
    return ReadFileText(m_errors);
}

// Members are initialised in the order the header declares them: the folder before the paths in
// it, the identifier before the bundle that carries it, and m_builtFiles last, after LinkBundle
// has made its links.
ProgramRuns::ProgramRuns()
    : m_home(m_folder.Path() / "home"),
      m_bundleIdentifier(UniqueBundleIdentifier()),
      m_bundle(LinkBundle(m_folder.Path() / "program", m_bundleIdentifier)),
      m_configuration(m_server),
      m_builtFiles(BuiltBundle(), {BuiltBundle() / "Contents" / "Info.plist"})
{
    for (const fs::path& folder :
        {m_home / ".local" / "share", m_home / ".config", m_home / ".cache", m_home / ".local" / "state",
            m_folder.Path() / "run", FixedTemporaryFolder(), MachineApplicationSupport(), m_folder.Path() / "output"}) {
        fs::create_directories(folder);
    }
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(m_folder.Path() / "run", fs::perms::owner_all);
}

ProgramRuns::~ProgramRuns()
{
    // Runs end before the built files are checked, so none can change one afterwards, and before
    // the members go, among them the folder they work in.
    KillRunningProcesses();
    m_builtFiles.Check();
}

fs::path ProgramRuns::BuiltBundle()
{
    return QEL_BUILT_PROGRAM_BUNDLE;
}

fs::path ProgramRuns::CopyBundle(const fs::path& folder, const std::optional<std::string>& bundleIdentifier)
{
    const fs::path copy = folder / BuiltBundle().filename();
    fs::create_directories(folder);
    // Existing files are not overwritten: a second copy into the same folder throws.
    fs::copy(BuiltBundle(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    SetInfoPlistText(copy, "CFBundleIdentifier", bundleIdentifier.value_or(UniqueBundleIdentifier()));
    return copy;
}

fs::path ProgramRuns::LinkBundle(const fs::path& folder, const std::string& bundleIdentifier)
{
    const fs::path built = BuiltBundle();
    const fs::path infoPlist = built / "Contents" / "Info.plist";
    const fs::path copy = folder / built.filename();
    fs::create_directories(copy);
    // The iterator answers a folder before its contents, so the parent of each target already
    // exists.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(built)) {
        const fs::path target = copy / fs::relative(entry.path(), built);
        // Asked before is_directory, which follows links and would turn a link to a folder into a
        // real, empty folder.
        if (entry.is_symlink()) {
            fs::copy_symlink(entry.path(), target);
        } else if (entry.is_directory()) {
            fs::create_directory(target, entry.path());
        } else if (entry.path() == infoPlist) {
            // A real copy, because SetInfoPlistText below changes it, and through a hard link that
            // could reach the built bundle.
            fs::copy_file(entry.path(), target);
        } else {
            LinkOrCopyFile(entry.path(), target);
        }
    }
    SetInfoPlistText(copy, "CFBundleIdentifier", bundleIdentifier);
    return copy;
}

ProgramRun& ProgramRuns::Start(const std::vector<std::string>& arguments, const fs::path& bundle)
{
    const fs::path executable = Platform::BundleExecutablePath(bundle.string());
    if (!m_unprivileged) {
        return StartCommand(executable, arguments);
    }
    // The unprivileged launcher is the process started here; it gets the program's path as its
    // first argument and the run's arguments after it.
    std::vector<std::string> executableArguments = arguments;
    executableArguments.insert(executableArguments.begin(), executable.string());
    return StartCommand(QEL_UNPRIVILEGED_EXEC, executableArguments);
}

ProgramRun& ProgramRuns::StartCommand(const fs::path& executable, const std::vector<std::string>& arguments)
{
    // Written at each start, so changes made through Configuration() since the last run reach this
    // one.
    m_configuration.WriteTo(MachineApplicationSupport());
    // Runs are numbered by those already started: the first writes "0.out" and "0.err", the second
    // "1.out" and "1.err". No run is ever taken out of m_runs, so a number is not used for two
    // runs.
    const fs::path output = m_folder.Path() / "output" / std::to_string(m_runs.size());
    Platform::ChildSetup setup;
    setup.environment = Environment();
    setup.standardOutputFile = output.string() + ".out";
    setup.standardErrorFile = output.string() + ".err";
    if (m_workingFolder) {
        setup.workingDirectory = m_workingFolder->string();
    }
    Platform::ChildProcess* process = m_processes.Start(executable, arguments, setup);
    if (!process) {
        throw std::runtime_error("ProgramRuns: cannot start " + executable.string());
    }
    // Held by pointer so that references answered by earlier starts stay valid when the vector
    // grows.
    m_runs.push_back(std::make_unique<ProgramRun>(process, setup.standardOutputFile, setup.standardErrorFile));
    return *m_runs.back();
}

void ProgramRuns::SetUnprivileged(bool unprivileged)
{
    // Without root the flag stays false, and Start runs the program directly.
    m_unprivileged = unprivileged && geteuid() == 0;
    if (m_unprivileged) {
        // The linked bundle's folder is named separately because a hard link shares its owner with
        // the built file. Turning the flag off later does not hand anything back.
        GiveToNobody(m_folder.Path(), m_bundle.parent_path());
    }
}

fs::path ProgramRuns::DataFolder() const
{
    return m_home / ".local" / "share" / "Corvane" / "qel";
}

fs::path ProgramRuns::DownloadRecord() const
{
    return m_folder.Path() / "download-record";
}

fs::path ProgramRuns::FixedTemporaryFolder() const
{
    return m_folder.Path() / "tmp";
}

fs::path ProgramRuns::MachineApplicationSupport() const
{
    return m_folder.Path() / "machine";
}

std::string ProgramRuns::ProgramLog() const
{
    return ReadFileText(DataFolder() / "logs" / "qel.log");
}

// Builds the list in three layers: the test's own variables less the replaced ones, then those of
// these surroundings, then m_variables, which win over both.
std::vector<std::string> ProgramRuns::Environment() const
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!IsReplaced(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(Entry("HOME", m_home));
    environment.push_back(Entry("XDG_DATA_HOME", m_home / ".local" / "share"));
    environment.push_back(Entry("XDG_CONFIG_HOME", m_home / ".config"));
    environment.push_back(Entry("XDG_CACHE_HOME", m_home / ".cache"));
    environment.push_back(Entry("XDG_STATE_HOME", m_home / ".local" / "state"));
    environment.push_back(Entry("XDG_RUNTIME_DIR", m_folder.Path() / "run"));
    environment.push_back("TZ=UTC");
    environment.push_back(Entry(Platform::Folders::kFixedTemporaryTestVariable, FixedTemporaryFolder()));
    environment.push_back(Entry(Platform::Folders::kMachineAppSupportTestVariable, MachineApplicationSupport()));
    environment.push_back(Entry(Platform::HttpTransport::kCaFileTestVariable, m_server.CaFile()));
    environment.push_back(std::string(kAnalyticsUrlTestVariable) + "=" + m_configuration.AnalyticsUrl());
    if (m_runtimeScript) {
        environment.push_back(Entry(kRuntimeScriptVariable, *m_runtimeScript));
    }
    // Without a display the runs get neither DISPLAY nor WAYLAND_DISPLAY, as IsReplaced dropped
    // the inherited ones.
    if (m_display) {
        environment.push_back("DISPLAY=" + *m_display);
        environment.push_back(Entry(Platform::GtkDialogPresenter::kDownloadRecordTestVariable, DownloadRecord()));
    }
    for (const auto& [name, value] : m_variables) {
        const std::string prefix = name + "=";
        // Removes the earlier entry so that each name occurs once. The "=" in the prefix keeps
        // TMPDIR from also removing a variable such as TMPDIR_OLD.
        std::erase_if(environment, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        environment.push_back(prefix + value);
    }
    return environment;
}

std::vector<pid_t> ProgramRuns::RunningProcesses() const
{
    // The value is a path in this object's private folder, so the entry tells its processes from
    // those of other tests. Children inherit it, so they are found even after their parent has
    // ended.
    const std::string marker = Entry(Platform::Folders::kFixedTemporaryTestVariable, FixedTemporaryFolder());
    std::vector<pid_t> found;
    for (const pid_t pid : Platform::ListProcessIds()) {
        const std::vector<std::string> environment = EnvironmentOf(pid);
        if (std::find(environment.begin(), environment.end(), marker) != environment.end()) {
            found.push_back(pid);
        }
    }
    return found;
}

// Samples the processor time of every process about once a second while the run loop turns. With
// kTimeout at 60 seconds, work last seen at 200 seconds lets the wait end at about 260; steady
// work ends it at 600.
bool ProgramRuns::WaitWhileWorking(const std::function<bool()>& done) const
{
    constexpr auto kSample = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto lastWork = start;
    std::map<pid_t, unsigned long long> used;
    while (!RunLoopUntil(done, kSample)) {
        const auto now = std::chrono::steady_clock::now();
        std::map<pid_t, unsigned long long> nowUsed;
        for (const pid_t pid : RunningProcesses()) {
            nowUsed[pid] = ProcessorTicks(pid);
        }
        for (const auto& [pid, ticks] : nowUsed) {
            const auto before = used.find(pid);
            // One process that is new or whose ticks changed counts as work for all: samples of
            // 120, 120 and 125 show work at the first and third.
            if (before == used.end() || before->second != ticks) {
                lastWork = now;
            }
        }
        used = std::move(nowUsed);
        if (now - lastWork >= kTimeout || now - start >= kLongestWait) {
            // Asks once more, as done may have come to hold while the samples were taken.
            return done();
        }
    }
    return true;
}

void ProgramRuns::KillRunningProcesses() const
{
    for (const pid_t pid : RunningProcesses()) {
        // A process may end between the listing and this call, so one that cannot be opened is
        // passed over.
        if (auto process = Platform::RunningProcess::Open(pid)) {
            process->Kill();
            process->WaitForExit(kEndTimeoutMs);
        }
    }
}

}  // namespace TestSupport
