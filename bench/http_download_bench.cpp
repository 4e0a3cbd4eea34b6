// Downloading a 200 MB file from the local release endpoint with the
// program's HTTP client beside `curl` fetching the same file into the same
// folder. Both talk to the same endpoint over plain HTTP on 127.0.0.1, so the
// numbers compare the clients, not the network.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "CodeSigningFixtures.h"
#include "ReleaseServer.h"
#include "TempFolder.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Network/HttpRequest.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 200 * 1024 * 1024;

struct Endpoint {
    TestSupport::ReleaseServer server;
    TestSupport::TempFolder folder;
    std::string url = server.HttpUrl("/download/" + std::to_string(kFileBytes));
    fs::path destination = folder.Path() / "runtime.zip";
};

Endpoint& SharedEndpoint()
{
    static Endpoint endpoint;
    return endpoint;
}

template <typename Download>
void Run(benchmark::State& state, Download download)
{
    Endpoint& endpoint = SharedEndpoint();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(endpoint.destination);
        state.ResumeTiming();
        if (!download(endpoint)) {
            state.SkipWithError("download failed");
            return;
        }
    }
    if (static_cast<std::int64_t>(fs::file_size(endpoint.destination)) != kFileBytes) {
        state.SkipWithError("the downloaded file has the wrong size");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void HttpRequestDownload(benchmark::State& state)
{
    Run(state, [](const Endpoint& endpoint) {
        return Utils::Network::CreateHttpRequest()->Get(
            UTF8ToWide(endpoint.url), Base::FilePath(endpoint.destination.string()));
    });
}

void CurlCommand(benchmark::State& state)
{
    Run(state, [](const Endpoint& endpoint) {
        TestSupport::RunProgram(
            "curl", {"--silent", "--fail", "--output", endpoint.destination.string(), endpoint.url});
        return true;
    });
}

BENCHMARK(HttpRequestDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
