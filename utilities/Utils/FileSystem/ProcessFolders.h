#pragma once

// Private working folders named after the process that makes them
// ("<prefix><pid>-<random>"), so that the folders a killed process left
// behind can be told from those a running process still uses: a later start
// removes only the former.

#include <string>
#include <vector>

#include "Utils/Base/FilePath.h"

namespace Base {

// The name prefix of this process's folders: prefix, the process id and "-".
std::string ProcessFolderPrefix(const std::string& prefix);

// The folders "<prefix><pid>-..." directly in parent that this user owns
// (links excluded) and whose process no longer runs. A process id that runs
// again under another program keeps its folder until a later call.
std::vector<FilePath> FoldersOfEndedProcesses(const FilePath& parent, const std::string& prefix);

}  // namespace Base
