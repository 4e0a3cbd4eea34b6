// Unpacking a runtime-like archive of about 100 MB (155 MB unpacked: an
// executable, shared libraries, a resource pack and a few thousand small
// files in nested folders, some executable, a few links) beside `unzip -q`
// of the same archive. The archive is made once with the program's own
// packer. After each unpacking (untimed) the unpacked tree must equal the
// packed one: paths, modes, link targets and file contents by hash; a
// difference ends the row with an error and lists the paths on stderr.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "CodeSigningFixtures.h"
#include "RuntimeLikeFolder.h"
#include "TempFolder.h"
#include "TreeSnapshot.h"
#include "Utils/Compression/Compression.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;

class RuntimeArchive {
public:
    RuntimeArchive()
    {
        m_unpackedBytes = TestSupport::WriteRuntimeLikeFolder(m_folder.Path() / "source/Runtime.app/Contents");
        m_archive = m_folder.Path() / "runtime.zip";
        if (!Utils::Compression::CompressToZip(
                Base::FilePath((m_folder.Path() / "source").string()), Base::FilePath(m_archive.string()))) {
            throw std::runtime_error("packing the runtime archive failed");
        }
        m_packed = TestSupport::SnapshotTree(m_folder.Path() / "source");
    }

    const fs::path& Archive() const { return m_archive; }
    fs::path Destination() const { return m_folder.Path() / "out"; }
    std::int64_t UnpackedBytes() const { return m_unpackedBytes; }
    std::int64_t ArchiveBytes() const { return static_cast<std::int64_t>(fs::file_size(m_archive)); }
    // What the unpacked tree must hold.
    const TestSupport::TreeSnapshot& Packed() const { return m_packed; }

private:
    TestSupport::TempFolder m_folder;
    fs::path m_archive;
    std::int64_t m_unpackedBytes = 0;
    TestSupport::TreeSnapshot m_packed;
};

const RuntimeArchive& Archive()
{
    static const RuntimeArchive archive;
    return archive;
}

template <typename Unpack>
void Run(benchmark::State& state, Unpack unpack)
{
    const RuntimeArchive& archive = Archive();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(archive.Destination());
        state.ResumeTiming();
        if (!unpack(archive)) {
            state.SkipWithError("unpacking failed");
            return;
        }
        state.PauseTiming();
        const std::string differences =
            TestSupport::TreeDifferences(archive.Packed(), TestSupport::SnapshotTree(archive.Destination()));
        state.ResumeTiming();
        if (!differences.empty()) {
            std::cerr << "The unpacked tree differs from the packed one:\n" << differences;
            state.SkipWithError("the unpacked tree differs from the packed one");
            return;
        }
    }
    fs::remove_all(archive.Destination());
    state.SetBytesProcessed(state.iterations() * archive.UnpackedBytes());
    state.counters["archive_MB"] = static_cast<double>(archive.ArchiveBytes()) / kMiB;
    state.counters["unpacked_MB"] = static_cast<double>(archive.UnpackedBytes()) / kMiB;
}

void ExtractZip(benchmark::State& state)
{
    Run(state, [](const RuntimeArchive& archive) {
        return Utils::Compression::ExtractZip(Base::FilePath(archive.Archive().string()),
            Base::FilePath(archive.Destination().string()), Utils::Compression::PackageRules());
    });
}

void UnzipCommand(benchmark::State& state)
{
    Run(state, [](const RuntimeArchive& archive) {
        TestSupport::RunProgram(
            "unzip", {"-q", "-o", archive.Archive().string(), "-d", archive.Destination().string()});
        return true;
    });
}

BENCHMARK(ExtractZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
