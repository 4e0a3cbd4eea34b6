// Verifying a signed bundle of 2,000 files and 200 MB, beside sha256sum over
// the same files: the part of a check that hashing alone costs.

#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSecApiImpl.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/CodeSigning/Signer.h"

#include "CodeSigningFixtures.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>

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

// The signed bundle and the service that checks it, made once, before the
// first timed loop that uses it.
class BundleUnderTest {
public:
    BundleUnderTest()
    {
        const fs::path crls = m_folder.Path() / "crls";
        fs::create_directories(crls);
        TestSupport::CodeSigningFixtures fixtures(m_folder.Path() / "certs", "http://127.0.0.1:9/files", crls);
        m_bundle = TestSupport::MakeSampleApp(m_folder.Path());
        WriteFiles(m_bundle / "Contents" / "Resources");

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

    const fs::path& Bundle() const { return m_bundle; }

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

    TestSupport::TempFolder m_folder;
    fs::path m_bundle;
    std::unique_ptr<ScopedTestingFactory> m_service;
};

BundleUnderTest& Bundle()
{
    static BundleUnderTest bundle;
    return bundle;
}

void VerifyBundle(benchmark::State& state)
{
    const Base::FilePath path(Bundle().Bundle().string());
    for (auto _ : state) {
        const util::VoidOrError result = Security::VerifyAppSignature(path);
        if (result.has_error()) {
            state.SkipWithError(result.get_error().c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder * static_cast<int64_t>(kFileSize));
}

void Sha256sumSameFiles(benchmark::State& state)
{
    const std::string script = "find \"$0\" -type f -print0 | xargs -0 sha256sum > /dev/null";
    const std::string bundle = Bundle().Bundle().string();
    for (auto _ : state) {
        TestSupport::RunProgram("sh", {"-c", script, bundle});
    }
    state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder * static_cast<int64_t>(kFileSize));
}

BENCHMARK(VerifyBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(Sha256sumSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
