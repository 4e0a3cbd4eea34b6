// Unpacking a runtime-like archive of about 100 MB (155 MB unpacked: an
// executable, shared libraries, a resource pack and a few thousand small
// files in nested folders, some executable, a few links) beside `unzip -q`
// of the same archive, and an archive of 15,000 files of 1 KB, where the
// cost per entry shows. The archive is made once with the program's own
// packer. After each unpacking (untimed) the unpacked tree must equal the
// packed one: paths, modes, link targets and file contents by hash; a
// difference ends the row with an error and lists the paths on stderr.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "RuntimeLikeFolder.h"
#include "TempFolder.h"
#include "TreeSnapshot.h"
#include "Utils/Compression/Compression.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;

// The small-files archive holds about the most small files a package may:
// its files, its folders and the two bundle folders above them
// (Runtime.app/Contents) make 15,102 entries, about 1,300 under the entry
// bound, so that the row times the cost per entry near the largest count
// unpacked and is not refused when the layout changes a little.
constexpr int kSmallFiles = 15000;
constexpr int kSmallFileFolders = 100;
constexpr std::size_t kSmallFileBytes = 1024;
static_assert(kSmallFiles + kSmallFileFolders + 2 + 1000 < Utils::Compression::kMaxPackageEntries,
    "the small-files archive must stay within the entry bound with a margin");

// kSmallFiles files of 1 KB in kSmallFileFolders folders; answers the bytes
// written.
std::int64_t WriteManySmallFiles(const fs::path& folder)
{
    std::int64_t written = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
        const fs::path file =
            folder / ("folder" + std::to_string(i % kSmallFileFolders)) / ("file" + std::to_string(i));
        std::string content(kSmallFileBytes, static_cast<char>('a' + i % 26));
        content.replace(0, std::to_string(i).size(), std::to_string(i));
        TestSupport::WriteFileTextInNewFolders(file, content);
        written += static_cast<std::int64_t>(content.size());
    }
    return written;
}

class RuntimeArchive {
public:
    // `write` fills the folder to pack and answers the bytes it wrote.
    explicit RuntimeArchive(std::int64_t (*write)(const fs::path&))
    {
        m_unpackedBytes = write(m_folder.Path() / "source/Runtime.app/Contents");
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

const RuntimeArchive& RuntimeLikeArchive()
{
    static const RuntimeArchive archive(TestSupport::WriteRuntimeLikeFolder);
    return archive;
}

const RuntimeArchive& SmallFilesArchive()
{
    static const RuntimeArchive archive(WriteManySmallFiles);
    return archive;
}

template <typename Unpack>
void Run(benchmark::State& state, const RuntimeArchive& archive, Unpack unpack)
{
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

bool UnpackWithExtractZip(const RuntimeArchive& archive)
{
    return Utils::Compression::ExtractZip(Base::FilePath(archive.Archive().string()),
        Base::FilePath(archive.Destination().string()), Utils::Compression::PackageRules());
}

bool UnpackWithUnzip(const RuntimeArchive& archive)
{
    TestSupport::RunProgram("unzip", {"-q", "-o", archive.Archive().string(), "-d", archive.Destination().string()});
    return true;
}

void ExtractZip(benchmark::State& state)
{
    Run(state, RuntimeLikeArchive(), UnpackWithExtractZip);
}

void UnzipCommand(benchmark::State& state)
{
    Run(state, RuntimeLikeArchive(), UnpackWithUnzip);
}

void ExtractZipManySmallFiles(benchmark::State& state)
{
    Run(state, SmallFilesArchive(), UnpackWithExtractZip);
}

void UnzipCommandManySmallFiles(benchmark::State& state)
{
    Run(state, SmallFilesArchive(), UnpackWithUnzip);
}

BENCHMARK(ExtractZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ExtractZipManySmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(UnzipCommandManySmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
