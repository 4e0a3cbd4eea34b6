// The main of every benchmark built on Google Benchmark. It runs the rows as
// BENCHMARK_MAIN() does, with the same flags and the same display (the one
// --benchmark_format and --benchmark_color choose), and ends with exit
// status 1 when any row reported an error (State::SkipWithError), after
// naming the rows that did on standard error, so that a script running a
// benchmark sees its failure. Unrecognised arguments also end it with 1.

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Hands everything to the display the flags choose, and keeps the names of
// the runs that reported an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    // The library owns the display it makes for the flags.
    ErrorNotingReporter() : m_display(benchmark::CreateDefaultDisplayReporter()) { }

    bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_failed.push_back(run.benchmark_name());
            }
        }
        m_display->ReportRuns(runs);
    }

    void Finalize() override { m_display->Finalize(); }

    const std::vector<std::string>& FailedRuns() const { return m_failed; }

private:
    benchmark::BenchmarkReporter* m_display;
    std::vector<std::string> m_failed;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.FailedRuns().empty()) {
        return 0;
    }
    std::cerr << reporter.FailedRuns().size() << " row(s) reported an error:";
    for (const std::string& name : reporter.FailedRuns()) {
        std::cerr << ' ' << name;
    }
    std::cerr << '\n';
    return 1;
}
