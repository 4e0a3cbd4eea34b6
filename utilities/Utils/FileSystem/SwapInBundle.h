#pragma once

// Replacing a bundle (a folder that must be whole to run) by another one so
// that its path never holds a part of either: at every moment, and after a
// crash or a kill at any point, the destination is the whole old bundle or
// the whole new one.

#include <functional>
#include <string>
#include <vector>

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
    // A rename of the source when it lies on the destination's file system,
    // else a copy of it (the source then stays).
    Move,
};

struct BundleSwapError {
    // What failed: a label, ": " and the system's message.
    std::string text;
    // The system's error number of that failure.
    int code = 0;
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
//    leaves the destination untouched and removes the partial copy. Test
//    builds can be killed right after (kill point "staged").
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

// The private folders that swaps of `destination` make beside it. One outlives
// its swap only when the swap was interrupted (the process killed).
std::vector<FilePath> SwapLeftovers(const FilePath& destination);

// A new bundle put in place of the one that runs, which is kept under a
// backup name until the new one is known to start: RollBack puts it back.
// Dropping the object keeps the update.
class BundleUpdate {
public:
    // Puts `source` at `destination` with SwapInBundle; then the running
    // bundle, which is the old destination or `running` (a bundle of another
    // name beside it, which keeps its name until then), takes the name
    // `backup` (kill point "backup-named"). The destination holds a whole
    // bundle, old or new, at every moment. When naming the backup fails, the
    // swap is undone before the error is answered.
    static util::ValueOrError<BundleUpdate, BundleSwapError> Apply(const FilePath& source, const FilePath& destination,
        const FilePath& running, const FilePath& backup, BundleTransfer transfer,
        const BundleRenames& renames = BundleRenames::System());

    BundleUpdate(BundleUpdate&&) = default;
    BundleUpdate& operator=(BundleUpdate&&) = default;

    // Puts the running bundle back under its own name and removes the new
    // one; a bundle of another name gets back what was at the destination
    // before, if anything. The error says what could not be put back.
    util::VoidOrError RollBack();

private:
    BundleUpdate(
        const FilePath& destination, const FilePath& running, TempFileImpl previous, const BundleRenames& renames);

    FilePath m_destination;
    FilePath m_running;
    // Where the running bundle is now: the swap's reserved name, then the
    // backup name.
    FilePath m_runningNow;
    // The first swap's private folder; when the running bundle has another
    // name it holds what was at the destination before.
    TempFileImpl m_previous;
    BundleRenames m_renames;
};

}  // namespace Base
