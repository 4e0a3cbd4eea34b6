// A cold install of a signed runtime-like runtime (the archive of about
// 100 MB that zip_extract_bench unpacks, packed as Corvane.app) from the
// local release endpoint by the runtime manager: the HEAD check, the
// download, the unpacking, the signature check and the rename. Beside it
// `curl --silent --output` and `unzip -q` of the same archive from the same
// endpoint. Each reports its time and its peak resident memory: the
// process's own during the install, the larger of the two programs' for the
// peer (both counting what the benchmark process held when they started).
// After each install (untimed) the version's folder must hold the signed
// bundle exactly as it was packed (paths, modes, link targets and file
// contents by hash), and the runtime manager's runtimes folder nothing else;
// a difference ends the row with an error and lists the paths on stderr.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "App/ResourceFactory.h"
#include "CodeSigningFixtures.h"
#include "Config/MasterConfig.h"
#include "PackRuntime.h"
#include "ReleaseServer.h"
#include "Runtime/RuntimeManagerMac.h"
#include "RuntimeLikeFolder.h"
#include "ScopedRuntimesFolder.h"
#include "TempFolder.h"
#include "TreeSnapshot.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "platform/CodeSigning/TrustSettings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "bench";
constexpr const char* kVersion = "30.1.2.3";
constexpr double kMiB = 1024.0 * 1024.0;

// The peak resident set of this process since the last reset, in KiB.
long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// Lowers the peak resident set of this process to what it holds now.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The endpoint serving the signed archive, the trust in its signer and the
// runtime manager installing into a folder of its own; made once.
class Installation {
public:
    Installation()
    {
        const fs::path crls = m_folder.Path() / "crls";
        fs::create_directories(crls);
        TestSupport::CodeSigningFixtures fixtures(m_folder.Path() / "certs", "http://127.0.0.1:9/files", crls);
        TestSupport::RuntimePackage package(kVersion);
        package.contents = m_folder.Path() / "contents";
        m_unpackedBytes = TestSupport::WriteRuntimeLikeFolder(package.contents);
        const auto identity = fixtures.Identity("maker");
        const fs::path packed = m_folder.Path() / "packed";
        TestSupport::WriteSignedBundle(packed, package, &identity);
        TestSupport::PackFolder(packed, Archive());
        m_packed = TestSupport::SnapshotTree(packed);
        fs::remove_all(packed);
        fs::remove_all(package.contents);

        fixtures.WriteResources(m_folder.Path() / "Resources");
        auto settings = Platform::CodeSigning::TrustSettings::LoadFromResources(m_folder.Path() / "Resources");
        if (settings.has_error()) {
            throw std::runtime_error(settings.get_error());
        }
        Platform::CodeSigning::TrustSettings trust = std::move(settings).get_value();
        trust.crlFolder = crls;
        m_trust = std::make_unique<ScopedTestingFactory>(Security::MacSecApiFactory::GetInstance(),
            [trust] { return std::make_unique<Security::MacSecApiImpl>(trust); });

        ResourceFactory::MainObjectResources resources;
        resources.masterConfig = [this] { return &m_config; };
        ResourceFactory::BindMainObject(resources);
        m_manager = QEL::RuntimeManagerMac::Create(&m_resources, L"", L"", false);
    }

    bool Install() const
    {
        std::wstring error;
        return m_manager->Install(AssetsUrl(), Version(UTF8ToWide(kVersion)), error, nullptr);
    }

    std::wstring AssetsUrl() const { return UTF8ToWide(m_server.HttpUrl(std::string("/") + kName + "/")); }
    std::string ArchiveUrl() const
    {
        return m_server.HttpUrl(std::string("/") + kName + "/runtime/mac/x64/" + kVersion);
    }
    fs::path Archive() const { return m_server.RuntimeArchivePath(kName, kVersion); }
    const fs::path& Runtimes() const { return m_runtimes; }
    fs::path PeerFolder() const { return m_folder.Path() / "peer"; }
    std::int64_t UnpackedBytes() const { return m_unpackedBytes; }
    // What the version's folder must hold: the signed bundle as packed.
    const TestSupport::TreeSnapshot& Packed() const { return m_packed; }

private:
    TestSupport::ReleaseServer m_server;
    TestSupport::TempFolder m_folder;
    const fs::path m_runtimes = m_folder.Path() / "runtimes";
    const TestSupport::ScopedRuntimesFolder m_runtimesFolder{m_runtimes};
    std::unique_ptr<ScopedTestingFactory> m_trust;
    MasterConfig m_config;
    ResourceFactory m_resources;
    std::shared_ptr<QEL::RuntimeManager> m_manager;
    std::int64_t m_unpackedBytes = 0;
    TestSupport::TreeSnapshot m_packed;
};

const Installation& SharedInstallation()
{
    static const Installation installation;
    return installation;
}

// Where the version's folder in `folder` differs from the packed bundle, and,
// when the folder must hold that version alone, what else it holds; empty
// when nothing differs.
std::string InstalledDifferences(const Installation& installation, const fs::path& folder, bool versionAlone)
{
    std::string differences =
        TestSupport::TreeDifferences(installation.Packed(), TestSupport::SnapshotTree(folder / kVersion));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (versionAlone && entry.path().filename() != kVersion) {
            differences += entry.path().string() + ": left beside the version's folder\n";
        }
    }
    return differences;
}

// Times the install, each time into an empty folder, and checks what it
// installed; installOnce answers the peak resident memory of one run.
template <typename InstallOnce>
void Run(benchmark::State& state, const fs::path& destination, bool versionAlone, InstallOnce installOnce)
{
    const Installation& installation = SharedInstallation();
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(destination);
        ResetPeakResident();
        state.ResumeTiming();
        const std::optional<long> runPeak = installOnce(installation);
        if (!runPeak) {
            state.SkipWithError("the install failed");
            return;
        }
        peak = std::max(peak, *runPeak);
        state.PauseTiming();
        const std::string differences = InstalledDifferences(installation, destination, versionAlone);
        state.ResumeTiming();
        if (!differences.empty()) {
            std::cerr << "The installed runtime differs from the packed bundle:\n" << differences;
            state.SkipWithError("the installed runtime differs from the packed bundle");
            return;
        }
    }
    fs::remove_all(destination);
    state.SetBytesProcessed(state.iterations() * installation.UnpackedBytes());
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(installation.Archive())) / kMiB;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void RuntimeManagerInstall(benchmark::State& state)
{
    Run(state, SharedInstallation().Runtimes(), true, [](const Installation& installation) -> std::optional<long> {
        if (!installation.Install()) {
            return std::nullopt;
        }
        return PeakResidentKiB();
    });
}

void CurlAndUnzip(benchmark::State& state)
{
    Run(state, SharedInstallation().PeerFolder(), false, [](const Installation& installation) -> std::optional<long> {
        const fs::path archive = installation.PeerFolder() / "runtime.zip";
        fs::create_directories(installation.PeerFolder());
        const long curl = TestSupport::RunProgram(
            "curl", {"--silent", "--fail", "--output", archive.string(), installation.ArchiveUrl()});
        const long unzip = TestSupport::RunProgram(
            "unzip", {"-q", archive.string(), "-d", (installation.PeerFolder() / kVersion).string()});
        return std::max(curl, unzip);
    });
}

BENCHMARK(RuntimeManagerInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CurlAndUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
