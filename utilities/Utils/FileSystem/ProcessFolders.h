#pragma once

// Private working folders named after the process that makes them
// ("<prefix><pid>-<random>"), so that the folders a killed process left
// behind can be told from those a running process still uses: a later start
// removes only the former. Their removal never fails for want of the
// owner's access to a folder inside them.

#include <string>
#include <vector>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// The name prefix of this process's folders: prefix, the process id and "-".
std::string ProcessFolderPrefix(const std::string& prefix);

// The folders "<prefix><pid>-..." directly in parent that this user owns
// (links excluded) and whose process no longer runs. A process id that runs
// again under another program keeps its folder until a later call.
std::vector<FilePath> FoldersOfEndedProcesses(const FilePath& parent, const std::string& prefix);

// Gives each folder of this user in `folder`, the folder itself included,
// its owner's read, write and search access back where it lacks them. Links
// are never followed, `folder` itself included.
void GiveOwnerAccessWithin(const FilePath& folder);

// Removes a working folder (a staging, download or update folder) and
// everything in it. The owner's access is first given back within it
// (GiveOwnerAccessWithin), so that what an archive or an older version
// stored without it goes too; links are removed, never followed. A missing
// path is success; the error is that of Base::DeletePathRecursively (label
// "remove_all").
util::VoidOrError RemoveWorkingFolder(const FilePath& folder);

}  // namespace Base
