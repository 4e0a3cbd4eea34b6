#pragma once

// Replacing a bundle (a folder that must be whole to run) by another one so
// that its path never holds a part of either: at every moment, and after a
// crash or a kill at any point, the destination is the whole old bundle or
// the whole new one.

#include <functional>
#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/TempFileImpl.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// How the new bundle reaches the private folder beside the destination.
enum class BundleTransfer {
    // A copy of the tree: links copied as links, permission bits kept. The
    // source stays.
    Copy,
    // A rename of the source, which must lie on the destination's file system.
    // On a failure the source is put back.
    Rename,
};

struct BundleSwapError {
    // What failed: a label, ": " and the system's message.
    std::string text;
    // Empty unless the old bundle could not be put back after a failed
    // fallback rename: the destination is then missing and this says why and
    // where the old bundle is kept (it is not removed).
    std::string restoreError;
};

// The renames the swap is made of, each answering 0 or an errno value. Tests
// replace them to take the roads the file systems at hand never take.
struct BundleRenames {
    // Exchanges the two paths in one step; EINVAL, ENOSYS or EOPNOTSUPP when
    // the file system refuses.
    std::function<int(const FilePath& from, const FilePath& to)> exchange;
    std::function<int(const FilePath& from, const FilePath& to)> rename;

    // renameat2 with RENAME_EXCHANGE, and rename.
    static BundleRenames System();
};

// Puts the bundle at `source` at `destination`:
// 1. A private folder (mode 0700) is made beside the destination and the new
//    bundle copied or renamed into it under a reserved name. A failure here
//    leaves the destination untouched and removes the partial copy.
// 2. The new bundle is exchanged with the destination in one step, or simply
//    renamed to it when there is no destination yet. Where the file system
//    refuses the exchange, the destination is renamed into the private folder
//    and the new bundle to the destination; when that second rename fails,
//    the first is undone.
// On success the result owns the old bundle, under the reserved name in the
// private folder (nothing is there when there was no destination):
// destroying it removes the old bundle with the folder.
util::ValueOrError<TempFileImpl, BundleSwapError> SwapInBundle(const FilePath& source, const FilePath& destination,
    BundleTransfer transfer, const BundleRenames& renames = BundleRenames::System());

}  // namespace Base
