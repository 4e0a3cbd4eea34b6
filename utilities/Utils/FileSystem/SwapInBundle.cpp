/*
 * Puts a new bundle in place by staging it in a private folder beside the destination and then
 * exchanging the two, so that the old bundle lands under the staged name and is owned by the
 * returned object. BundleUpdate builds on this: Apply swaps and then gives the running bundle its
 * backup name, and RollBack undoes both, mostly by swapping again and letting the result's
 * destructor remove the new bundle. The renames go through the BundleRenames handed in, and the
 * kill points sit between the steps so that tests can interrupt them.
 */
#include "Utils/FileSystem/SwapInBundle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Utils/Base/FileUtil.h"
#include "Utils/FileSystem/FileSystem.h"
#include "platform/Process/TestKillPoint.h"

namespace Base {

namespace {

using SwapResult = util::ValueOrError<TempFileImpl, BundleSwapError>;

// The private folder of a swap is named after the destination, so that what an
// interrupted swap left can be told from anything else beside it.
constexpr const char kPrivateFolderInfix[] = ".swap-";
// SwapLeftovers compares whole name lengths, so this must equal the number of random characters
// that the private folder's name really gets.
constexpr size_t kPrivateFolderRandomLength = 6;

// Tells an exchange that is not available from one that was tried and failed. Only the former
// leads to the two-rename fallback; EACCES, for one, ends the swap.
bool ExchangeRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

std::string SystemText(const char* label, int error)
{
    return std::string(label) + ": " + std::strerror(error);
}

BundleSwapError SystemError(const char* label, int error)
{
    return BundleSwapError{SystemText(label, error), error, {}};
}

// lstat does not follow links, so a dangling link counts as present. Errors other than ENOENT
// count as present too, which leaves the following exchange to report them.
bool IsAbsent(const FilePath& path)
{
    struct stat status { };
    return lstat(path.value().c_str(), &status) != 0 && errno == ENOENT;
}

std::string PrivateFolderPrefix(const FilePath& destination)
{
    return destination.BaseName().value() + kPrivateFolderInfix;
}

}  // namespace

BundleRenames BundleRenames::System()
{
    return {
        [](const FilePath& from, const FilePath& to) {
            const int result = renameat2(AT_FDCWD, from.value().c_str(), AT_FDCWD, to.value().c_str(), RENAME_EXCHANGE);
            // errno is read at once, before another call can change it.
            return result == 0 ? 0 : errno;
        },
        [](const FilePath& from, const FilePath& to) {
            return std::rename(from.value().c_str(), to.value().c_str()) == 0 ? 0 : errno;
        },
    };
}

SwapResult SwapInBundle(
    const FilePath& source, const FilePath& destination, BundleTransfer transfer, const BundleRenames& renames)
{
    // Each return that does not hand backup out destroys it, and the private folder with whatever
    // is still in it goes too.
    TempFileImpl backup(std::make_unique<WorkingFolderFileSystem>());
    if (const util::VoidOrError reserved = backup.InitializeIn(destination.DirName(), PrivateFolderPrefix(destination));
        reserved.has_error()) {
        return util::MakeError(BundleSwapError{reserved.get_error(), errno, {}});
    }
    const FilePath staged = backup.file_name();

    bool renamed = false;
    if (transfer != BundleTransfer::Copy) {
        const int error = renames.rename(source, staged);
        renamed = error == 0;
        // EXDEV is forgiven for Move alone and leads to the copy below; for Rename it is an error
        // like the others.
        if (error != 0 && !(error == EXDEV && transfer == BundleTransfer::Move)) {
            return util::MakeError(SystemError("rename", error));
        }
    }
    if (!renamed) {
        if (const auto copied = CopyTree(source, staged); copied.has_error()) {
            const FileError error = copied.get_error();
            return util::MakeError(BundleSwapError{error.text, error.code, {}});
        }
    }
    Platform::KillIfTestAsksAfter("staged");
    // On a failure a renamed source goes back where it came from and a copy
    // is removed.
    const auto giveBack = [&](const FilePath& newBundle) {
        // The new bundle's present path is a parameter because it lies at staged or at incoming,
        // depending on how far the swap came.
        if (renamed) {
            renames.rename(newBundle, source);
        } else {
            (void)DeletePathRecursively(newBundle);
        }
    };

    // An exchange needs both paths to exist, so a missing destination takes a plain rename. The
    // reserved name is then empty, which RollBack later reads as "nothing was here before".
    if (IsAbsent(destination)) {
        if (const int error = renames.rename(staged, destination)) {
            giveBack(staged);
            return util::MakeError(SystemError("rename", error));
        }
        return backup;
    }
    const int exchanged = renames.exchange(staged, destination);
    if (exchanged == 0) {
        return backup;
    }
    if (!ExchangeRefused(exchanged)) {
        giveBack(staged);
        return util::MakeError(SystemError("renameat2", exchanged));
    }

    // Two renames, which leave the destination missing in between; the old
    // bundle takes the reserved name, as after an exchange.
    const FilePath incoming(staged.value() + ".new");
    // The new bundle steps aside to free the reserved name for the old one.
    if (const int error = renames.rename(staged, incoming)) {
        giveBack(staged);
        return util::MakeError(SystemError("rename", error));
    }
    if (const int error = renames.rename(destination, staged)) {
        giveBack(incoming);
        return util::MakeError(SystemError("rename", error));
    }
    if (const int error = renames.rename(incoming, destination)) {
        BundleSwapError failure = SystemError("rename", error);
        giveBack(incoming);
        if (const int restoreError = renames.rename(staged, destination)) {
            // Release gives up ownership, so that destroying backup does not delete the only copy
            // of the old bundle.
            failure.restoreError =
                SystemText("rename", restoreError) + "; the old bundle is kept at '" + backup.Release().value() + "'";
        }
        return util::MakeError(failure);
    }
    return backup;
}

std::vector<FilePath> SwapLeftovers(const FilePath& destination)
{
    const std::string prefix = PrivateFolderPrefix(destination);
    std::vector<FilePath> leftovers;
    // With an error code, a parent folder that cannot be opened yields no entries instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(destination.DirName().value(), error)) {
        const std::string name = entry.path().filename().string();
        // For "Q.app" the prefix "Q.app.swap-" has 11 characters, so only names of 17 match. The
        // folder of a swap still in progress matches as well.
        if (name.size() == prefix.size() + kPrivateFolderRandomLength && name.starts_with(prefix) &&
            entry.is_directory(error) && !entry.is_symlink(error)) {
            leftovers.emplace_back(entry.path().string());
        }
    }
    return leftovers;
}

util::ValueOrError<BundleUpdate, BundleSwapError> BundleUpdate::Apply(const FilePath& source,
    const FilePath& destination, const FilePath& running, const FilePath& backup, BundleTransfer transfer,
    const BundleRenames& renames)
{
    auto swapped = SwapInBundle(source, destination, transfer, renames);
    if (swapped.has_error()) {
        return util::MakeError(swapped.get_error());
    }
    Platform::KillIfTestAsksAfter("exchanged");
    // The update takes over the private folder before the next rename, so that RollBack can work
    // from it if that rename fails.
    BundleUpdate update(destination, running, std::move(swapped.get_value()), renames);
    if (const int error = renames.rename(update.m_runningNow, backup)) {
        BundleSwapError failure = SystemError("rename", error);
        if (const util::VoidOrError restored = update.RollBack(); restored.has_error()) {
            failure.restoreError = restored.get_error();
        }
        return util::MakeError(failure);
    }
    update.m_runningNow = backup;
    Platform::KillIfTestAsksAfter("backup-named");
    return update;
}

// Members are initialised in the order of their declaration, so m_runningNow reads the name from
// previous before m_previous takes it over. Declaring them the other way round would break this.
BundleUpdate::BundleUpdate(
    const FilePath& destination, const FilePath& running, TempFileImpl previous, const BundleRenames& renames)
    : m_destination(destination),
      m_running(running),
      m_runningNow(running == destination ? previous.file_name() : running),
      m_previous(std::move(previous)),
      m_renames(renames)
{
}

util::VoidOrError BundleUpdate::RollBack()
{
    // Each swap back leaves the new bundle in a private folder that goes with
    // its result.
    if (m_running == m_destination) {
        if (auto back = SwapInBundle(m_runningNow, m_destination, BundleTransfer::Rename, m_renames);
            back.has_error()) {
            return util::MakeError(back.get_error().text);
        }
        m_runningNow = m_running;
        return util::Success();
    }
    // Equal paths mean that the backup rename never took place, so there is nothing to rename
    // back.
    if (m_runningNow != m_running) {
        if (const int error = m_renames.rename(m_runningNow, m_running)) {
            return util::MakeError(SystemText("rename", error));
        }
        m_runningNow = m_running;
    }
    // An occupied reserved name means that the destination held another bundle before; without
    // one, the new bundle is simply deleted.
    if (PathExists(m_previous.file_name())) {
        if (auto back = SwapInBundle(m_previous.file_name(), m_destination, BundleTransfer::Rename, m_renames);
            back.has_error()) {
            return util::MakeError(back.get_error().text);
        }
        return util::Success();
    }
    return DeletePathRecursively(m_destination);
}

}  // namespace Base
