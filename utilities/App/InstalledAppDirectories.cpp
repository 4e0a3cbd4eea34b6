/*
 * Asks the file system for the apps folder's subfolders on each call and keeps no list between
 * calls.
 */
#include "App/InstalledAppDirectories.h"

#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Paths/PlatformPaths.h"

namespace App {

std::vector<Base::FilePath> GetInstalledAppDirectories()
{
    std::vector<Base::FilePath> directories;
    FileSystem().GetAllDirectories(Paths::GetAppsDirectoryPath(), directories);
    return directories;
}

}  // namespace App
