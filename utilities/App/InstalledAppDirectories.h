#pragma once

#include <vector>

#include "Utils/Base/FilePath.h"

namespace App {

// The install folder of every application on the machine: the direct
// subfolders of the apps folder, in the order the folder lists them. Empty
// when the apps folder is missing or holds no folder.
std::vector<Base::FilePath> GetInstalledAppDirectories();

}  // namespace App
