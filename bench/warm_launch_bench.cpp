// The warm launch: from the start of the program with the demo's sample
// manifest (a release channel, the signed stand-in runtime, already
// installed) to the stand-in's own start record, beside what the launch
// cannot do without: `curl` of the manifest and of the channel file, then a
// bare start of the same stand-in to its start record. Prints the medians of
// the runs and their ratio (target at most 1.5), then the program's resident
// memory (VmRSS) while the runtime runs and nothing loads (target at most
// 15 MB).
//
// Meant for the Release build, which reads no test-only variable: its lock
// and bus socket are in /tmp, so no other copy of the program may run
// meanwhile. Every URL the program knows besides the local endpoint goes to
// a proxy address nobody listens on, so nothing leaves 127.0.0.1.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "ScopedEnvironment.h"
#include "StandInApplication.h"
#include "platform/Process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr auto kTimeout = std::chrono::seconds(60);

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
    if (child.has_error() || !child.get_value()->WaitForExit(60000) || child.get_value()->ExitStatus() != 0) {
        throw std::runtime_error(program + " failed");
    }
}

// A figure of a process's status ("VmRSS", "RssAnon", "RssFile", ...) in
// KiB.
long StatusKiB(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    throw std::runtime_error("no " + name + " for " + std::to_string(pid));
}

// The installed stand-in's executable under the home folder.
fs::path InstalledRuntime(const fs::path& home)
{
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().filename() == "Corvane" && entry.path().parent_path().filename() == "MacOS") {
            return entry.path();
        }
    }
    throw std::runtime_error("no installed runtime under " + home.string());
}

}  // namespace

int main()
{
    try {
        TestSupport::ScopedEnvironment proxies({{"http_proxy", "http://127.0.0.1:9"},
            {"https_proxy", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"},
            {"no_proxy", "127.0.0.1,localhost"}, {"NO_PROXY", "127.0.0.1,localhost"}});
        TestSupport::ProgramRuns runs;
        TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
        const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
        standIn.Trust(bundle);
        const fs::path& record = standIn.RecordFile();
        // The bare starts play the same script.
        TestSupport::ScopedEnvironment script({{TestSupport::kRuntimeScriptVariable, standIn.ScriptFile().c_str()}});
        const std::vector<std::string> arguments{
            "--no-ui", "--disable-self-install", "--config=" + standIn.ManifestUrl()};

        // The stand-in records its start and ends; the program closes after it.
        standIn.SetScript("record " + record.string() + "\nexit 0\n");
        auto launch = [&] {
            const std::uintmax_t before = RecordSize(record);
            const Clock::time_point start = Clock::now();
            TestSupport::ProgramRun& run = runs.Start(arguments, bundle);
            const Clock::time_point started = WaitForRecord(record, before);
            if (!run.WaitForExit(60000) || run.ExitStatus() != 0) {
                throw std::runtime_error("the program did not close with 0:\n" + runs.ProgramLog());
            }
            return Milliseconds(started - start);
        };
        const double cold = launch();

        std::vector<double> program;
        std::vector<double> peer;
        const fs::path runtime = InstalledRuntime(runs.Home());
        const std::string channelUrl = runs.Server().HttpUrl("/release/runtime/stable");
        for (int i = 0; i < kRuns; ++i) {
            program.push_back(launch());

            const Clock::time_point start = Clock::now();
            RunToEnd("/usr/bin/curl", {"--silent", "--output", "/dev/null", standIn.ManifestUrl()});
            RunToEnd("/usr/bin/curl", {"--silent", "--output", "/dev/null", channelUrl});
            const std::uintmax_t before = RecordSize(record);
            auto bare = Platform::ChildProcess::Spawn(runtime.string(), {runtime.string()}, Platform::ChildSetup{});
            if (bare.has_error()) {
                throw std::runtime_error(bare.get_error());
            }
            peer.push_back(Milliseconds(WaitForRecord(record, before) - start));
            bare.get_value()->WaitForExit(60000);
        }
        const double programMedian = Median(program);
        const double peerMedian = Median(peer);
        std::printf(
            "%d warm launches; times in milliseconds (the first, cold launch with the install: %.1f)\n", kRuns, cold);
        std::printf("%-44s %10s\n", "", "median");
        std::printf("%-44s %10.1f\n", "program start -> stand-in start", programMedian);
        std::printf("%-44s %10.1f\n", "curl manifest + curl channel + bare stand-in", peerMedian);
        std::printf("%-44s %10.2f (target <= 1.5)\n", "ratio", programMedian / peerMedian);

        // Idle: the runtime runs, nothing loads.
        standIn.SetScript("record " + record.string() + "\n");
        const std::uintmax_t before = RecordSize(record);
        TestSupport::ProgramRun& idle = runs.Start(arguments, bundle);
        WaitForRecord(record, before);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long kib = StatusKiB(idle.Pid(), "VmRSS");
        std::printf("%-44s %7.1f MB (target <= 15 MB)\n", "idle program VmRSS, runtime running", kib / 1024.0);
        std::printf("%-44s %7.1f MB\n", "  of which anonymous (RssAnon)", StatusKiB(idle.Pid(), "RssAnon") / 1024.0);
        std::printf("%-44s %7.1f MB\n", "  of which mapped files (RssFile)", StatusKiB(idle.Pid(), "RssFile") / 1024.0);
        idle.Signal(SIGTERM);
        idle.WaitForExit(60000);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "warm_launch_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
