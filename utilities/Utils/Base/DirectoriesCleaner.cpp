#include "Utils/Base/DirectoriesCleaner.h"

#include <cerrno>
#include <cstring>

#include "Utils/Base/FileUtil.h"

namespace Base {

namespace {

util::ValueOrError<FilePath> Resolved(const FilePath& path)
{
    FilePath resolved = GetRealPath(path);
    if (resolved.empty()) {
        return util::MakeError(std::string(strerror(errno)));
    }
    return resolved;
}

bool IsAtOrBelow(const FilePath& folder, const FilePath& path)
{
    FilePath ignored;
    return folder == path || folder.AppendRelativePart(path, &ignored);
}

}  // namespace

void DirectoriesCleaner::AddDirectory(const FilePath& path, bool deleteIfEmpty)
{
    m_directories.push_back({path, deleteIfEmpty});
}

void DirectoriesCleaner::AddAllowedFolder(const FilePath& folder)
{
    m_allowedFolders.push_back(folder);
}

void DirectoriesCleaner::AddForbiddenFolder(const FilePath& folder)
{
    m_forbiddenFolders.push_back(folder);
}

util::VoidOrError DirectoriesCleaner::Clean() const
{
    for (const Directory& directory : m_directories) {
        const util::VoidOrError result = CleanOne(directory);
        if (result.has_error()) {
            return result;
        }
    }
    return util::Success();
}

util::VoidOrError DirectoriesCleaner::CheckAllowed(const FilePath& path) const
{
    const util::ValueOrError<FilePath> resolved = Resolved(path);
    if (resolved.has_error()) {
        return util::MakeError("Failed to resolve path '" + path.value() + "': " + resolved.get_error());
    }
    for (const FilePath& folder : m_forbiddenFolders) {
        // A forbidden folder that does not exist yet is compared as named.
        const util::ValueOrError<FilePath> forbidden = Resolved(folder);
        const FilePath& compared = forbidden.has_value() ? forbidden.get_value() : folder;
        if (IsAtOrBelow(compared, resolved.get_value()) || IsAtOrBelow(resolved.get_value(), compared)) {
            return util::MakeError(
                "Refused to clean a path '" + path.value() + "': it is, holds or lies inside a folder never cleaned");
        }
    }
    for (const FilePath& folder : m_allowedFolders) {
        const util::ValueOrError<FilePath> allowed = Resolved(folder);
        if (allowed.has_value() && IsAtOrBelow(allowed.get_value(), resolved.get_value())) {
            return util::Success();
        }
    }
    return util::MakeError(
        "Refused to clean a path '" + path.value() + "': it does not lie inside a folder allowed for cleaning");
}

util::VoidOrError DirectoriesCleaner::CleanOne(const Directory& directory) const
{
    const FilePath& path = directory.path;
    if (!PathExists(path)) {
        return util::Success();
    }
    const util::VoidOrError allowed = CheckAllowed(path);
    if (allowed.has_error()) {
        return allowed;
    }
    const util::BoolOrError isDirectory = IsDirectory(path);
    if (isDirectory.has_error()) {
        return util::MakeError("Failed to check if directory '" + path.value() + "'" + ": " + isDirectory.get_error());
    }
    const util::BoolOrError isEmpty = IsDirectoryEmpty(path);
    if (isEmpty.has_error()) {
        return util::MakeError("Failed to check if empty '" + path.value() + "'" + ": " + isEmpty.get_error());
    }
    if (isDirectory.get_value() && directory.deleteIfEmpty && !isEmpty.get_value()) {
        return util::Success();
    }
    const util::VoidOrError removed = DeletePathRecursively(path);
    if (removed.has_error()) {
        return util::MakeError("Failed to clean a path '" + path.value() + "'" + ": " + removed.get_error());
    }
    return util::Success();
}

}  // namespace Base
