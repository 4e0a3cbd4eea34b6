// Verifying a signed bundle, beside sha256sum and one core's
// `openssl dgst -sha256` over the same files: the part of a check that
// hashing alone costs. Two bundles: 2,000 files of 100 KB (200 MB), and a
// runtime-like one (164 MB: a 60 MB executable, libraries, a resource pack
// and 3,000 small scripts). Each check row also gives the process's CPU time
// per check, in user space and in the kernel (reading the files), and its
// anonymous resident memory (RssAnon) once the checks have ended.

#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/CodeSigning/Signer.h"

#include "CodeSigningFixtures.h"
#include "RuntimeLikeFolder.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace CS = Platform::CodeSigning;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileSize = 100'000;

enum class Kind { ManyFiles, RuntimeLike };

// A signed bundle and the service that checks it, made once, before the
// first timed loop that uses it.
class BundleUnderTest {
public:
    explicit BundleUnderTest(Kind kind) : m_kind(kind)
    {
        const fs::path crls = m_folder.Path() / "crls";
        fs::create_directories(crls);
        TestSupport::CodeSigningFixtures fixtures(m_folder.Path() / "certs", "http://127.0.0.1:9/files", crls);
        m_bundle = TestSupport::MakeSampleApp(m_folder.Path());
        if (kind == Kind::ManyFiles) {
            WriteFiles(m_bundle / "Contents" / "Resources");
            m_bytes = kFolders * kFilesPerFolder * static_cast<int64_t>(kFileSize);
        } else {
            m_bytes = TestSupport::WriteRuntimeLikeFolder(m_bundle / "Contents");
        }

        const auto identity = CS::SigningIdentity::FromPemFiles(
            fixtures.Pem("maker"), fixtures.Key("maker"), {fixtures.Pem("intermediate")});
        if (identity.has_error()) {
            throw std::runtime_error("cannot sign the bundle: " + identity.get_error());
        }
        if (const util::VoidOrError signedBundle = CS::SignBundle(m_bundle, identity.get_value());
            signedBundle.has_error()) {
            throw std::runtime_error("cannot sign the bundle: " + signedBundle.get_error());
        }
        fixtures.WriteResources(m_folder.Path() / "Resources");
        auto settings = CS::TrustSettings::LoadFromResources(m_folder.Path() / "Resources");
        if (settings.has_error()) {
            throw std::runtime_error(settings.get_error());
        }
        CS::TrustSettings trust = std::move(settings).get_value();
        trust.crlFolder = crls;
        m_service = std::make_unique<ScopedTestingFactory>(Security::MacSecApiFactory::GetInstance(),
            [trust] { return std::make_unique<Security::MacSecApiImpl>(trust); });
    }

    Kind GetKind() const { return m_kind; }
    const fs::path& Bundle() const { return m_bundle; }
    // The bytes of the files written beside the sample application's own.
    int64_t Bytes() const { return m_bytes; }

private:
    static void WriteFiles(const fs::path& resources)
    {
        std::string block(kFileSize, '\0');
        for (int folder = 0; folder < kFolders; ++folder) {
            const fs::path path = resources / ("data" + std::to_string(folder));
            fs::create_directories(path);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                for (size_t i = 0; i < block.size(); ++i) {
                    block[i] =
                        static_cast<char>((i * 7 + static_cast<size_t>(file) * 13 + static_cast<size_t>(folder)) % 251);
                }
                std::ofstream out(path / ("file" + std::to_string(file) + ".bin"), std::ios::binary);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
    }

    const Kind m_kind;
    TestSupport::TempFolder m_folder;
    fs::path m_bundle;
    int64_t m_bytes = 0;
    std::unique_ptr<ScopedTestingFactory> m_service;
};

// One bundle at a time, so that only one testing factory is in place.
BundleUnderTest& Bundle(Kind kind)
{
    // The factory first, so that it outlives the bundle's testing factory.
    Security::MacSecApiFactory::GetInstance();
    static std::unique_ptr<BundleUnderTest> bundle;
    if (!bundle || bundle->GetKind() != kind) {
        bundle.reset();
        bundle = std::make_unique<BundleUnderTest>(kind);
    }
    return *bundle;
}

// The process's CPU time so far, in user space and in the kernel, in ms.
std::pair<double, double> CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3; };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// The process's anonymous resident memory (RssAnon) in MB.
double RssAnonMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) {
            return std::stod(line.substr(8)) / 1024;
        }
    }
    return 0;
}

void VerifyBundle(benchmark::State& state, Kind kind)
{
    const BundleUnderTest& bundle = Bundle(kind);
    const Base::FilePath path(bundle.Bundle().string());
    const auto [userBefore, kernelBefore] = CpuMs();
    for (auto _ : state) {
        const util::VoidOrError result = Security::VerifyAppSignature(path);
        if (result.has_error()) {
            state.SkipWithError(result.get_error().c_str());
            return;
        }
    }
    const auto [userAfter, kernelAfter] = CpuMs();
    const double checks = static_cast<double>(state.iterations());
    state.counters["user_ms"] = (userAfter - userBefore) / checks;
    state.counters["kernel_ms"] = (kernelAfter - kernelBefore) / checks;
    state.counters["rss_anon_MB"] = RssAnonMb();
    state.SetBytesProcessed(state.iterations() * bundle.Bytes());
}

// The peer program over every file of the bundle, one process at a time.
void PeerOverSameFiles(benchmark::State& state, Kind kind, const std::string& command)
{
    const std::string script = "find \"$0\" -type f -print0 | xargs -0 " + command + " > /dev/null";
    const BundleUnderTest& bundle = Bundle(kind);
    for (auto _ : state) {
        TestSupport::RunProgram("sh", {"-c", script, bundle.Bundle().string()});
    }
    state.SetBytesProcessed(state.iterations() * bundle.Bytes());
}

void Sha256sumSameFiles(benchmark::State& state, Kind kind)
{
    PeerOverSameFiles(state, kind, "sha256sum");
}

void OpenSslDgstSameFiles(benchmark::State& state, Kind kind)
{
    PeerOverSameFiles(state, kind, "openssl dgst -sha256");
}

// Each check and its peers, over the many files, then over the runtime-like
// bundle, in that order, so that each bundle is made once.
const bool kRegistered = [] {
    using Row = void (*)(benchmark::State&, Kind);
    const std::pair<Kind, const char*> bundles[] = {
        {Kind::ManyFiles, "files_2000"}, {Kind::RuntimeLike, "runtime_164MB"}};
    const std::pair<const char*, Row> rows[] = {{"VerifyBundle", VerifyBundle},
        {"Sha256sumSameFiles", Sha256sumSameFiles}, {"OpenSslDgstSameFiles", OpenSslDgstSameFiles}};
    for (const auto& [kind, bundle] : bundles) {
        for (const auto& [name, row] : rows) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + bundle).c_str(), row, kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(5);
        }
    }
    return true;
}();

}  // namespace
