#pragma once

// Zip archives for the runtime manager, the self-update, the standalone-app
// installer and the log upload. The archive work and its guarantees (nothing
// written outside the destination, all or nothing, Unix modes kept) are
// those of platform/Zip. Nothing here throws; failures are answered false
// with a DEBUG record that says why.

#include "Utils/Base/FilePath.h"

namespace Utils::Compression {

// Every file is taken to be a zip archive: always true.
bool IsZip(const Base::FilePath& file);
// Unpacks the archive into the folder (made when missing), replacing files
// already there. False on every failure.
bool ExtractZip(const Base::FilePath& archive, const Base::FilePath& destination);
// Packs the folder's contents into a new archive file. A failure logs
// "Zip error" and then, on a record of its own, why.
bool CompressToZip(const Base::FilePath& folder, const Base::FilePath& archive);

}  // namespace Utils::Compression
