#include "Utils/FileSystem/SwapInBundle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Utils/Base/FileUtil.h"
#include "Utils/FileSystem/FileSystem.h"

namespace Base {

namespace {

using SwapResult = util::ValueOrError<TempFileImpl, BundleSwapError>;

bool ExchangeRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

SwapResult Failure(const std::string& text)
{
    return util::MakeError(BundleSwapError{text, {}});
}

std::string SystemText(const char* label, int error)
{
    return std::string(label) + ": " + std::strerror(error);
}

bool IsAbsent(const FilePath& path)
{
    struct stat status { };
    return lstat(path.value().c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace

BundleRenames BundleRenames::System()
{
    return {
        [](const FilePath& from, const FilePath& to) {
            const int result = renameat2(AT_FDCWD, from.value().c_str(), AT_FDCWD, to.value().c_str(), RENAME_EXCHANGE);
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
    TempFileImpl backup(std::make_unique<FileSystem>());
    if (const util::VoidOrError reserved = backup.InitializeIn(destination.DirName()); reserved.has_error()) {
        return Failure(reserved.get_error());
    }
    const FilePath staged = backup.file_name();

    if (transfer == BundleTransfer::Copy) {
        if (const util::VoidOrError copied = CopyTree(source, staged); copied.has_error()) {
            return Failure(copied.get_error());
        }
    } else if (const int error = renames.rename(source, staged)) {
        return Failure(SystemText("rename", error));
    }
    // On a failure a renamed source goes back where it came from and a copy
    // is removed.
    const auto giveBack = [&](const FilePath& newBundle) {
        if (transfer == BundleTransfer::Rename) {
            renames.rename(newBundle, source);
        } else {
            (void)DeletePathRecursively(newBundle);
        }
    };

    if (IsAbsent(destination)) {
        if (const int error = renames.rename(staged, destination)) {
            giveBack(staged);
            return Failure(SystemText("rename", error));
        }
        return backup;
    }
    const int exchanged = renames.exchange(staged, destination);
    if (exchanged == 0) {
        return backup;
    }
    if (!ExchangeRefused(exchanged)) {
        giveBack(staged);
        return Failure(SystemText("renameat2", exchanged));
    }

    // Two renames, which leave the destination missing in between; the old
    // bundle takes the reserved name, as after an exchange.
    const FilePath incoming(staged.value() + ".new");
    if (const int error = renames.rename(staged, incoming)) {
        giveBack(staged);
        return Failure(SystemText("rename", error));
    }
    if (const int error = renames.rename(destination, staged)) {
        giveBack(incoming);
        return Failure(SystemText("rename", error));
    }
    if (const int error = renames.rename(incoming, destination)) {
        BundleSwapError failure{SystemText("rename", error), {}};
        giveBack(incoming);
        if (const int restoreError = renames.rename(staged, destination)) {
            failure.restoreError =
                SystemText("rename", restoreError) + "; the old bundle is kept at '" + backup.Release().value() + "'";
        }
        return util::MakeError(failure);
    }
    return backup;
}

}  // namespace Base
