// Reading a manifest's runtime "arguments" text into switches with
// Utils::Process::ProcessUtils::ParseArgumentsString, as a load does twice
// (once for the app, once for its runtime's launch), on the logic thread:
// - EscapedQuotes/<n>: one switch whose value is n escaped quotes (\"): a
//   value the expansion refuses as longer than one argument (n quotes, more
//   than 128 KiB) and keeps as written, so that every escape reaches the
//   removal of escaped quotes. 1,000,000 of them (2 MB) is near the bound on
//   one text (kMaxArgumentsTextSize).
// - ManySwitches: 2 MB of short switches (about 80,000 of them), to show the
//   split at each switch's start and the expansion of each value.
// - Ordinary: a manifest's usual handful of switches.
// Each row checks once, outside its timed loop, that the text gave the
// switches it holds; a failed check shows as an error in place of the row's
// time.

#include <benchmark/benchmark.h>

#include <string>

#include "Utils/Process/ProcessUtils.h"

namespace {

using Utils::Process::ProcessUtils;
using Map = ProcessUtils::ArgumentMap;

constexpr std::size_t kManySwitchesSize = 2'000'000;

void Run(benchmark::State& state, const std::wstring& text, const Map& expected)
{
    if (text.size() > Utils::Process::kMaxArgumentsTextSize) {
        state.SkipWithError("the text is beyond the bound on one text");
        return;
    }
    if (ProcessUtils::ParseArgumentsString(text) != expected) {
        state.SkipWithError("the text did not give the switches it holds");
        return;
    }
    for (auto _ : state) {
        Map arguments = ProcessUtils::ParseArgumentsString(text);
        benchmark::DoNotOptimize(arguments);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["characters"] = static_cast<double>(text.size());
}

void EscapedQuotes(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::wstring text = L"--user-app-config-args=";
    text.reserve(text.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += L"\\\"";
    }
    Run(state, text, Map{{L"--user-app-config-args", std::wstring(count, L'"')}});
}

void ManySwitches(benchmark::State& state)
{
    std::wstring text;
    Map expected;
    for (int i = 0; text.size() < kManySwitchesSize; ++i) {
        const std::wstring name = L"--switch-" + std::to_wstring(i);
        const std::wstring value = L"value-" + std::to_wstring(i);
        text += name + L"=" + value + L" ";
        expected[name] = value;
    }
    Run(state, text, expected);
}

void Ordinary(benchmark::State& state)
{
    const std::wstring text = L"--v=1 --security-realm=demo-realm --enable-mesh --disable-gpu "
                              L"--user-app-config-args=\"theme=dark&lang=en\" --lang en-US";
    Run(state, text,
        Map{{L"--v", L"1"}, {L"--security-realm", L"demo-realm"}, {L"--enable-mesh", L""}, {L"--disable-gpu", L""},
            {L"--user-app-config-args", L"theme=dark&lang=en"}, {L"--lang", L"en-US"}});
}

}  // namespace

BENCHMARK(EscapedQuotes)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(ManySwitches)->Unit(benchmark::kMillisecond);
BENCHMARK(Ordinary)->Unit(benchmark::kMicrosecond);
