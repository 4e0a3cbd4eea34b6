// Downloading a 200 MB file from the local release endpoint with the
// program's HTTP client beside `curl` fetching the same file into the same
// folder. Both talk to the same endpoint over plain HTTP on 127.0.0.1, so the
// numbers compare the clients, not the network. After each download
// (untimed) the file must be the served body, byte for byte; a difference
// ends the row with an error and says where on stderr.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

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

// Where the downloaded file first differs from the body the endpoint
// generated, or nothing when it is that body.
std::optional<std::string> DifferenceFromServed(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t offset = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const auto count = static_cast<std::uint64_t>(in.gcount());
        for (std::uint64_t i = 0; i < count; ++i) {
            if (buffer[i] != TestSupport::ReleaseServer::GeneratedByte(offset + i)) {
                return "byte " + std::to_string(offset + i) + " differs";
            }
        }
        offset += count;
    }
    if (offset != static_cast<std::uint64_t>(kFileBytes)) {
        return "it holds " + std::to_string(offset) + " bytes, not " + std::to_string(kFileBytes);
    }
    return std::nullopt;
}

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
        state.PauseTiming();
        const std::optional<std::string> difference = DifferenceFromServed(endpoint.destination);
        state.ResumeTiming();
        if (difference) {
            std::cerr << "The downloaded file is not the served body: " << *difference << "\n";
            state.SkipWithError("the downloaded file is not the served body");
            return;
        }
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
