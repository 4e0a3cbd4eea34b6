// Unpacking a runtime-like archive of about 100 MB (155 MB unpacked: an
// executable, shared libraries, a resource pack and a few thousand small
// files in nested folders, some executable, a few links) beside `unzip -q`
// of the same archive. The archive is made once with the program's own
// packer.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodeSigningFixtures.h"
#include "TempFolder.h"
#include "Utils/Compression/Compression.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kSmallFolders = 40;
constexpr int kSmallFilesPerFolder = 75;

// Bytes that compress about as well as machine code: runs of random bytes
// with repeated stretches between them.
std::string BinaryLike(std::size_t size, std::uint64_t seed)
{
    std::string bytes;
    bytes.reserve(size);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    while (bytes.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        if (state % 16 == 0 && bytes.size() > 64) {
            bytes.append(bytes, bytes.size() - 64, 32);
        } else {
            bytes.append(reinterpret_cast<const char*>(&state), sizeof(state));
        }
    }
    bytes.resize(size);
    return bytes;
}

std::string TextLike(std::size_t size, int index)
{
    std::string text;
    while (text.size() < size) {
        text += "function module" + std::to_string(index) + "_" + std::to_string(text.size()) +
            "(value) { return value * " + std::to_string(text.size() % 97) + "; }\n";
    }
    text.resize(size);
    return text;
}

void Write(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, mode);
}

class RuntimeArchive {
public:
    RuntimeArchive()
    {
        const fs::path app = m_folder.Path() / "source/Runtime.app/Contents";
        Write(app / "MacOS/Runtime", BinaryLike(60 * kMiB, 1), fs::perms(0755));
        for (int i = 0; i < 4; ++i) {
            Write(app / "Frameworks" / ("lib" + std::to_string(i) + ".so"), BinaryLike(8 * kMiB, 10 + i),
                fs::perms(0755));
        }
        Write(app / "Resources/resources.pak", BinaryLike(30 * kMiB, 20));
        for (int folder = 0; folder < kSmallFolders; ++folder) {
            for (int file = 0; file < kSmallFilesPerFolder; ++file) {
                const int index = folder * kSmallFilesPerFolder + file;
                Write(app / "Resources/locales" / std::to_string(folder) / (std::to_string(file) + ".js"),
                    TextLike(4096 + (index % 16) * 1024, index));
            }
        }
        fs::create_directory_symlink("Frameworks", app / "Libraries");
        fs::create_symlink("../MacOS/Runtime", app / "Frameworks/current");

        m_archive = m_folder.Path() / "runtime.zip";
        if (!Utils::Compression::CompressToZip(
                Base::FilePath((m_folder.Path() / "source").string()), Base::FilePath(m_archive.string()))) {
            throw std::runtime_error("packing the runtime archive failed");
        }
        m_unpackedBytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder.Path() / "source")) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                m_unpackedBytes += static_cast<std::int64_t>(entry.file_size());
            }
        }
    }

    const fs::path& Archive() const { return m_archive; }
    fs::path Destination() const { return m_folder.Path() / "out"; }
    std::int64_t UnpackedBytes() const { return m_unpackedBytes; }
    std::int64_t ArchiveBytes() const { return static_cast<std::int64_t>(fs::file_size(m_archive)); }

private:
    TestSupport::TempFolder m_folder;
    fs::path m_archive;
    std::int64_t m_unpackedBytes = 0;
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
    }
    fs::remove_all(archive.Destination());
    state.SetBytesProcessed(state.iterations() * archive.UnpackedBytes());
    state.counters["archive_MB"] = static_cast<double>(archive.ArchiveBytes()) / kMiB;
    state.counters["unpacked_MB"] = static_cast<double>(archive.UnpackedBytes()) / kMiB;
}

void ExtractZip(benchmark::State& state)
{
    Run(state, [](const RuntimeArchive& archive) {
        return Utils::Compression::ExtractZip(
            Base::FilePath(archive.Archive().string()), Base::FilePath(archive.Destination().string()));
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
