#pragma once

// Zip archives for the runtime manager, the self-update, the standalone-app
// installer and the log upload. The archive work and its guarantees (nothing
// written outside the destination, all or nothing, Unix modes kept) are
// those of platform/Zip. Nothing here throws; failures are answered false
// with a DEBUG record that says why.

#include <cstdint>
#include <string>
#include <utility>

#include "Utils/Base/FilePath.h"
#include "platform/Zip/Zip.h"

namespace Utils::Compression {

// The most a runtime or a program package may unpack to: far above any real
// one.
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{4} << 30;

// The most files, folders and links a runtime or a program package may make.
// The runtime-like bundle of the benchmarks (an executable, libraries, a
// resource pack, 3,000 scripts in 40 folders, links and the signature) makes
// about 3,060, already more than real runtimes; this is over five times
// that, and its folders alone take at most 64 MiB (4 KiB each).
inline constexpr std::uint64_t kMaxPackageEntries = 16384;

// The rules for runtime and program packages: at most kMaxPackageSize and
// kMaxPackageEntries, and when onlyBelow is given, nothing outside that
// top-level folder.
inline Platform::Zip::ExtractRules PackageRules(std::string onlyBelow = {})
{
    return {kMaxPackageSize, kMaxPackageEntries, std::move(onlyBelow)};
}

// Every file is taken to be a zip archive: always true.
bool IsZip(const Base::FilePath& file);
// Unpacks the archive into the folder (made when missing), replacing files
// already there, under the rules. False on every failure; why, when given,
// then says what failed.
bool ExtractZip(const Base::FilePath& archive, const Base::FilePath& destination,
    const Platform::Zip::ExtractRules& rules, std::string* why = nullptr);
// Packs the folder's contents into a new archive file. A failure logs
// "Zip error" and then, on a record of its own, why.
bool CompressToZip(const Base::FilePath& folder, const Base::FilePath& archive);

}  // namespace Utils::Compression
