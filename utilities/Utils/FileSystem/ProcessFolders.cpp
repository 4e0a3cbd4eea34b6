#include "Utils/FileSystem/ProcessFolders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

#include "Utils/Base/FileUtil.h"

namespace Base {

namespace {

// The process id in a name "<prefix><pid>-...", if it is one.
std::optional<pid_t> ProcessOf(std::string_view name, const std::string& prefix)
{
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool IsRunning(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Gives the owner read, write and search access to the folder when it is a
// folder of this user (not a link) that lacks them; answers whether it is a
// folder at all.
bool GiveOwnerAccess(const std::filesystem::path& folder)
{
    struct stat status { };
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    if (status.st_uid == geteuid() && (status.st_mode & S_IRWXU) != S_IRWXU) {
        chmod(folder.c_str(), (status.st_mode & 07777) | S_IRWXU);
    }
    return true;
}

}  // namespace

std::string ProcessFolderPrefix(const std::string& prefix)
{
    return prefix + std::to_string(getpid()) + "-";
}

std::vector<FilePath> FoldersOfEndedProcesses(const FilePath& parent, const std::string& prefix)
{
    std::vector<FilePath> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent.value(), error)) {
        const std::optional<pid_t> pid = ProcessOf(entry.path().filename().string(), prefix);
        struct stat status { };
        if (pid && lstat(entry.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
            !IsRunning(*pid)) {
            folders.emplace_back(entry.path().string());
        }
    }
    return folders;
}

void GiveOwnerAccessWithin(const FilePath& folder)
{
    namespace fs = std::filesystem;
    if (!GiveOwnerAccess(folder.value())) {
        return;
    }
    // The walk opens a folder only after it has been seen, so its access is
    // given back before the walk descends into it. A walk that fails leaves
    // the rest as it is.
    std::error_code error;
    for (fs::recursive_directory_iterator items(folder.value(), error), end; !error && items != end;
         items.increment(error)) {
        std::error_code ignored;
        if (fs::is_directory(items->symlink_status(ignored))) {
            GiveOwnerAccess(items->path());
        }
    }
}

util::VoidOrError RemoveWorkingFolder(const FilePath& folder)
{
    GiveOwnerAccessWithin(folder);
    return DeletePathRecursively(folder);
}

}  // namespace Base
