// The warm launch: from the start of the program with a sample manifest (a
// release channel, the signed stand-in runtime, already installed) to the
// stand-in's own start record, beside what the launch cannot do without:
// `curl` of the manifest and of the channel file, then a bare start of the
// same stand-in to its start record. Then the program's memory while the
// runtime runs and nothing loads.
//
// One row per surrounding, each grown in one way from the demo's sample:
//   demo sample            0.2 KB manifest, 0.1 MB runtime, no machine
//                          registry, the endpoint answering at once
//   163 MB runtime         the runtime's bundle holds a runtime-like tree
//   2 MB manifest          the manifest lists app assets up to 2 MB
//   7 MB machine registry  the machine's registry file holds 7 MB of keys
//                          the program does not read
//   100 ms latency         the endpoint waits 100 ms before each answer
// `--growth` adds the points between and beyond (18 MB and 653 MB runtimes,
// 200 KB and 8 MB manifests, 66 KB and 678 KB registries); `--only=TEXT` keeps the rows whose label
// holds TEXT (the demo sample is always measured, as the rows compare with
// it). Each row prints the median of its warm launches and of the peer's
// runs, their ratio (target at most 1.5 for the demo sample), and the idle
// program's VmRSS (target at most 15 MB for the demo sample) with its
// anonymous part (RssAnon: heap, stacks, relocated data), its mapped files
// (RssFile), its proportional share (Pss: pages shared with other processes
// count in part), its private pages (Private_Clean + Private_Dirty), the
// last two from /proc/<pid>/smaps_rollup, and its peak resident memory
// since it started (VmHWM: the launch's high-water mark).
//
// Every run is checked outside the timing: each launch and each bare start
// must have started the row's runtime (the stand-in's start record holds
// its executable as the first argument, and for a launch the manifest's URL
// as the startup URL), and `curl` runs with `--fail`, so that an error page
// fails the row instead of timing it.
//
// Meant for the Release build, which reads no test-only variable: its lock
// and bus socket are in /tmp, so no other copy of the program may run
// meanwhile, and it reads the machine's registry from /etc/xdg, where the
// registry rows write "Corvane/qel/FileRegistry.plist" for their runs only
// (they refuse to run when "Corvane" is there already). Every URL the program
// knows besides the local endpoint goes to a proxy address nobody listens on,
// so nothing leaves 127.0.0.1.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "RuntimeLikeFolder.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"
#include "platform/Folders/Folders.h"
#include "platform/Process/ChildProcess.h"
#include "platform/PropertyList/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;
constexpr auto kTimeout = std::chrono::seconds(180);
constexpr int kTimeoutMs = static_cast<int>(std::chrono::milliseconds(kTimeout).count());
// The runtime rows' versions: the stem and the row's size in MB.
constexpr const char* kRuntimeVersionStem = "1.2.3.";

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Waits until the record file holds a line written after `before` bytes;
// the time it appeared.
Clock::time_point WaitForRecord(const fs::path& record, std::uintmax_t before)
{
    const auto deadline = Clock::now() + kTimeout;
    std::error_code error;
    while (Clock::now() < deadline) {
        const std::uintmax_t size = fs::file_size(record, error);
        if (!error && size > before) {
            return Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    throw std::runtime_error("no start record in " + record.string());
}

std::uintmax_t RecordSize(const fs::path& record)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(record, error);
    return error ? 0 : size;
}

// Runs a program to its end; throws when it fails.
void RunToEnd(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = Platform::ChildProcess::Spawn(program, argv, Platform::ChildSetup{});
    if (child.has_error() || !child.get_value()->WaitForExit(kTimeoutMs) || child.get_value()->ExitStatus() != 0) {
        std::string line = program;
        for (const std::string& argument : arguments) {
            line += " " + argument;
        }
        throw std::runtime_error(line + " failed" +
            (child.has_value() ? " with exit status " + std::to_string(child.get_value()->ExitStatus().value_or(-1))
                               : ""));
    }
}

// A figure in KiB of a file of /proc/<pid> made of "Name: value kB" lines
// ("status", "smaps_rollup").
long ProcKiB(pid_t pid, const std::string& file, const std::string& name)
{
    std::ifstream lines("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    throw std::runtime_error("no " + name + " in /proc/" + std::to_string(pid) + "/" + file);
}

struct Memory {
    double peak = 0;
    double rss = 0;
    double anonymous = 0;
    double files = 0;
    double proportional = 0;
    double privatePages = 0;
};

Memory MemoryOf(pid_t pid)
{
    auto megabytes = [pid](const char* file, const char* name) { return ProcKiB(pid, file, name) / 1024.0; };
    return Memory{megabytes("status", "VmHWM"), megabytes("status", "VmRSS"), megabytes("status", "RssAnon"),
        megabytes("status", "RssFile"), megabytes("smaps_rollup", "Pss"),
        megabytes("smaps_rollup", "Private_Clean") + megabytes("smaps_rollup", "Private_Dirty")};
}

// The executable of the installed stand-in of a version under the home
// folder.
fs::path InstalledRuntime(const fs::path& home, const std::string& version)
{
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        const fs::path& path = entry.path();
        if (path.filename() == "Corvane" && path.parent_path().filename() == "MacOS" &&
            std::find(path.begin(), path.end(), fs::path(version)) != path.end()) {
            return path;
        }
    }
    throw std::runtime_error("no installed runtime " + version + " under " + home.string());
}

// The arguments of the runtime starts recorded after `before` bytes of the
// record file, in order, without the lines' process ids.
std::vector<std::string> RecordedArguments(const fs::path& record, std::uintmax_t before)
{
    std::ifstream file(record);
    file.seekg(static_cast<std::streamoff>(before));
    std::vector<std::string> arguments;
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t mark = line.find(" arg ");
        if (mark != std::string::npos) {
            arguments.push_back(line.substr(mark + 5));
        }
    }
    return arguments;
}

// Throws unless what was recorded after `before` bytes is the start of
// `runtime` (its first argument), and, when `startupUrl` is not empty, one
// that was given that startup URL.
void CheckStart(const fs::path& record, std::uintmax_t before, const fs::path& runtime, const std::string& startupUrl)
{
    const std::vector<std::string> arguments = RecordedArguments(record, before);
    const bool sameRuntime = !arguments.empty() && arguments.front() == runtime.string();
    const bool sameUrl = startupUrl.empty() ||
        std::find(arguments.begin(), arguments.end(), "--startup-url=" + startupUrl) != arguments.end();
    if (!sameRuntime || !sameUrl) {
        std::string recorded;
        for (const std::string& argument : arguments) {
            recorded += "\n  " + argument;
        }
        throw std::runtime_error("the run did not start " + runtime.string() +
            (startupUrl.empty() ? "" : " for " + startupUrl) + "; the start record holds:" + recorded);
    }
}

// "2 MB manifest", "66 KB machine registry" (decimal units).
std::string SizeLabel(std::uintmax_t bytes, const char* what)
{
    char label[64];
    if (bytes >= 1000 * 1000) {
        std::snprintf(label, sizeof(label), "%.0f MB %s", bytes / 1e6, what);
    } else {
        std::snprintf(label, sizeof(label), "%.0f KB %s", bytes / 1e3, what);
    }
    return label;
}

// Members of a manifest: a list of app assets ("appAssets") of about `bytes`
// bytes, laid out as a tool would write it (two-space indentation), with
// some non-ASCII text.
std::string AppAssetsMembers(std::size_t bytes)
{
    std::string list = "\"appAssets\": [\n";
    for (int index = 0; list.size() < bytes; ++index) {
        const std::string name = "asset-" + std::to_string(index);
        list += std::string(index == 0 ? "" : ",\n") + "  {\n    \"alias\": \"" + name +
            "\",\n    \"src\": \"https://cdn.example.com/apps/demo/assets/" + name +
            ".zip\",\n    \"version\": \"1.2." + std::to_string(index) + "\",\n    \"target\": \"" + name +
            "/bin/tool\",\n    \"args\": \"--mode=fast --label=\\\"caf\u00e9 \u2603\\\"\",\n    \"size\": " +
            std::to_string(1048576 + index) + ",\n    \"mandatory\": " + (index % 2 == 0 ? "true" : "false") +
            ",\n    \"platforms\": [\"mac\", \"linux\"]\n  }";
    }
    return list + "\n]";
}

// A registry document of the settings root with no value and an inventory
// of `items` machines' keys the program never reads.
std::string RegistryDocumentOf(int items)
{
    using Platform::PlistValue;
    PlistValue::Dict inventory;
    for (int index = 0; index < items; ++index) {
        const std::string id = std::to_string(index);
        PlistValue::Dict item{{"owner", PlistValue("department-" + std::to_string(index % 37))},
            {"path", PlistValue("/Applications/Tool " + id + ".app/Contents/MacOS/Tool")},
            {"installed", PlistValue(std::int64_t{1700000000} + index)}, {"managed", PlistValue(index % 3 == 0)}};
        inventory.push_back({"Item-" + id, PlistValue(std::move(item))});
    }
    PlistValue::Dict corvane{{"QEL", PlistValue(PlistValue::Dict{})}, {"Inventory", PlistValue(std::move(inventory))}};
    PlistValue::Dict software{{"Corvane", PlistValue(std::move(corvane))}};
    const auto document =
        Platform::WriteXmlPropertyList(PlistValue(PlistValue::Dict{{"Software", PlistValue(std::move(software))}}));
    if (document.has_error()) {
        throw std::runtime_error("registry document: " + document.get_error());
    }
    return document.get_value();
}

// Such a document of about `bytes` bytes.
std::string RegistryDocument(std::size_t bytes)
{
    constexpr int kSample = 1000;
    const std::size_t empty = RegistryDocumentOf(0).size();
    const double perItem = static_cast<double>(RegistryDocumentOf(kSample).size() - empty) / kSample;
    return RegistryDocumentOf(static_cast<int>((static_cast<double>(bytes) - empty) / perItem));
}

// Something a row changes for its runs, undone when the object goes.
class Undo {
public:
    explicit Undo(std::function<void()> undo) : m_undo(std::move(undo)) { }
    ~Undo() { m_undo(); }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

private:
    std::function<void()> m_undo;
};

// Writes the machine's registry file of the Release program; removes the
// folder "Corvane" it made when the object goes.
std::unique_ptr<Undo> MachineRegistry(const std::string& document)
{
    const std::optional<std::string> machine = Platform::Folders::MachineApplicationSupport();
    if (!machine) {
        throw std::runtime_error("no machine Application Support folder");
    }
    const fs::path folder = fs::path(*machine) / "Corvane";
    if (fs::exists(folder)) {
        throw std::runtime_error(folder.string() + " exists already; the registry rows leave it alone");
    }
    fs::create_directories(folder / "qel");
    auto undo = std::make_unique<Undo>([folder] { fs::remove_all(folder); });
    TestSupport::WriteFileText(folder / "qel" / "FileRegistry.plist", document);
    return undo;
}

struct Row {
    std::string label;
    std::string manifestUrl;
    std::string channelUrl;
    std::string runtimeVersion;
    // Makes the row's surroundings for its runs; null when there is nothing
    // to make.
    std::function<std::unique_ptr<Undo>()> enter = [] { return nullptr; };
};

struct Result {
    double program = 0;
    double peer = 0;
    Memory idle;
};

class Bench {
public:
    Bench()
        : m_standIn(m_runs, m_runs.Home() / "stand-in"),
          m_bundle(TestSupport::ProgramRuns::CopyBundle(m_runs.Home() / "Apps"))
    {
        m_standIn.Trust(m_bundle);
    }

    TestSupport::ProgramRuns& Runs() { return m_runs; }
    const TestSupport::StandInApplication& StandIn() const { return m_standIn; }

    Result Measure(const Row& row)
    {
        const std::unique_ptr<Undo> surroundings = row.enter();
        const std::vector<std::string> arguments{"--no-ui", "--disable-self-install", "--config=" + row.manifestUrl};
        const fs::path& record = m_standIn.RecordFile();
        // The stand-in records its start and ends; the program closes after it.
        m_standIn.SetScript("record " + record.string() + "\nexit 0\n");
        // Each launch is checked against the runtime once the first one has
        // installed it and the runtime's folder is known.
        fs::path runtime;
        auto launch = [&] {
            const std::uintmax_t before = RecordSize(record);
            const Clock::time_point start = Clock::now();
            TestSupport::ProgramRun& run = m_runs.Start(arguments, m_bundle);
            const Clock::time_point started = WaitForRecord(record, before);
            if (!run.WaitForExit(kTimeoutMs) || run.ExitStatus() != 0) {
                throw std::runtime_error("the program did not close with 0:\n" + m_runs.ProgramLog());
            }
            if (!runtime.empty()) {
                CheckStart(record, before, runtime, row.manifestUrl);
            }
            return Milliseconds(started - start);
        };
        const std::uintmax_t beforeCold = RecordSize(record);
        launch();
        runtime = InstalledRuntime(m_runs.Home(), row.runtimeVersion);
        CheckStart(record, beforeCold, runtime, row.manifestUrl);

        std::vector<double> program;
        std::vector<double> peer;
        for (int i = 0; i < kRuns; ++i) {
            program.push_back(launch());

            const Clock::time_point start = Clock::now();
            RunToEnd("/usr/bin/curl", {"--silent", "--fail", "--output", "/dev/null", row.manifestUrl});
            RunToEnd("/usr/bin/curl", {"--silent", "--fail", "--output", "/dev/null", row.channelUrl});
            const std::uintmax_t before = RecordSize(record);
            auto bare = Platform::ChildProcess::Spawn(runtime.string(), {runtime.string()}, Platform::ChildSetup{});
            if (bare.has_error()) {
                throw std::runtime_error(bare.get_error());
            }
            peer.push_back(Milliseconds(WaitForRecord(record, before) - start));
            bare.get_value()->WaitForExit(kTimeoutMs);
            CheckStart(record, before, runtime, {});
        }
        Result result;
        result.program = Median(program);
        result.peer = Median(peer);

        // Idle: the runtime runs, nothing loads; then the runtime ends and
        // the program with it.
        m_standIn.SetScript("record " + record.string() + "\nsleep 4000\nexit 0\n");
        const std::uintmax_t before = RecordSize(record);
        TestSupport::ProgramRun& idle = m_runs.Start(arguments, m_bundle);
        WaitForRecord(record, before);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        CheckStart(record, before, runtime, row.manifestUrl);
        result.idle = MemoryOf(idle.Pid());
        if (!idle.WaitForExit(kTimeoutMs) || idle.ExitStatus() != 0) {
            throw std::runtime_error("the idle program did not close with 0:\n" + m_runs.ProgramLog());
        }
        return result;
    }

private:
    TestSupport::ProgramRuns m_runs;
    TestSupport::StandInApplication m_standIn;
    fs::path m_bundle;
};

void PrintHeader()
{
    std::printf("%-24s %9s %9s %6s %8s %8s %8s %8s %8s %8s\n", "", "program", "peer", "ratio", "VmRSS", "RssAnon",
        "RssFile", "Pss", "Private", "VmHWM");
    std::printf("%-24s %9s %9s %6s %8s %8s %8s %8s %8s %8s\n", "", "ms", "ms", "", "MB", "MB", "MB", "MB", "MB", "MB");
}

void PrintRow(const std::string& label, const Result& result)
{
    std::printf("%-24s %9.1f %9.1f %6.2f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", label.c_str(), result.program,
        result.peer, result.program / result.peer, result.idle.rss, result.idle.anonymous, result.idle.files,
        result.idle.proportional, result.idle.privatePages, result.idle.peak);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    bool growth = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--growth") {
            growth = true;
        } else if (argument.rfind("--only=", 0) == 0) {
            only = argument.substr(7);
        } else {
            std::fprintf(stderr, "usage: warm_launch_bench [--growth] [--only=TEXT]\n");
            return 2;
        }
    }
    try {
        TestSupport::ScopedEnvironment proxies({{"http_proxy", "http://127.0.0.1:9"},
            {"https_proxy", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"},
            {"no_proxy", "127.0.0.1,localhost"}, {"NO_PROXY", "127.0.0.1,localhost"}});
        Bench bench;
        TestSupport::ReleaseServer& server = bench.Runs().Server();
        const TestSupport::StandInApplication& standIn = bench.StandIn();
        // The bare starts play the same script.
        TestSupport::ScopedEnvironment script({{TestSupport::kRuntimeScriptVariable, standIn.ScriptFile().c_str()}});

        const std::string stable = server.HttpUrl("/release/runtime/stable");
        const std::string version = TestSupport::StandInApplication::kVersion;
        std::vector<Row> rows;
        rows.push_back({"demo sample", standIn.ManifestUrl(), stable, version});

        // A runtime row's tree is written and published only when the row runs.
        const double peerBytes = static_cast<double>(fs::file_size(TestSupport::BusPeer::Program()));
        std::vector<int> runtimeMegabytes{163};
        if (growth) {
            runtimeMegabytes = {18, 163, 653};
        }
        for (int megabytes : runtimeMegabytes) {
            const std::string label = std::to_string(megabytes) + " MB runtime";
            if (label.find(only) == std::string::npos) {
                continue;
            }
            const std::string runtimeVersion = std::string(kRuntimeVersionStem) + std::to_string(megabytes);
            const std::string channel = "runtime-" + std::to_string(megabytes);
            const fs::path contents = bench.Runs().Home() / channel;
            // Scale 1 makes the 163 MB bundle with the stand-in's program.
            TestSupport::WriteRuntimeLikeFolder(contents, (megabytes * 1e6 - peerBytes) / (163e6 - peerBytes));
            standIn.PublishRuntime(runtimeVersion, contents);
            fs::remove_all(contents);
            server.SetChannelAnswers("release", channel, {{200, runtimeVersion + "\n"}});
            rows.push_back({label, standIn.AddManifest(channel, channel), server.HttpUrl("/release/runtime/" + channel),
                runtimeVersion});
        }

        std::vector<std::size_t> manifestSizes{2'000'000};
        std::vector<std::size_t> registrySizes{7'000'000};
        if (growth) {
            manifestSizes = {200'000, 2'000'000, 8'000'000};
            registrySizes.insert(registrySizes.begin(), {66'000, 678'000});
        }
        for (std::size_t size : manifestSizes) {
            const std::string name = "manifest-" + std::to_string(size);
            const std::string url = standIn.AddManifest(name, "stable", AppAssetsMembers(size));
            rows.push_back(
                {SizeLabel(fs::file_size(server.FilesFolder() / (name + ".json")), "manifest"), url, stable, version});
        }
        for (std::size_t size : registrySizes) {
            auto document = std::make_shared<std::string>(RegistryDocument(size));
            rows.push_back({SizeLabel(document->size(), "machine registry"), standIn.ManifestUrl(), stable, version,
                [document] { return MachineRegistry(*document); }});
        }
        rows.push_back({"100 ms latency", standIn.ManifestUrl(), stable, version, [&server] {
                            server.SetResponseDelay(std::chrono::milliseconds(100));
                            return std::make_unique<Undo>([&server] { server.SetResponseDelay({}); });
                        }});

        std::printf("%d warm launches per row (after a first, cold one); medians\n", kRuns);
        PrintHeader();
        for (const Row& row : rows) {
            if (&row != &rows.front() && row.label.find(only) == std::string::npos) {
                continue;
            }
            PrintRow(row.label, bench.Measure(row));
        }
        std::printf("targets: demo sample ratio <= 1.5 and VmRSS <= 15 MB; 163 MB runtime <= demo + 60 ms on 6 cores,\n"
                    "+ 110 ms on 2; 653 MB runtime's RssAnon <= demo's + 2 MB; 2 MB manifest <= demo + 300 ms and\n"
                    "VmRSS <= 28 MB; 7 MB machine registry <= 1.5 x demo\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "warm_launch_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
