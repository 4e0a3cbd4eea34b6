#pragma once

#include "Utils/Base/FilePath.h"

namespace Paths {

// The program's data folder: the user's Application Support folder, then
// "Corvane", then "qel". Returns false and leaves *out unchanged when the
// Application Support folder cannot be found.
bool GetQelDataDirectoryPath(Base::FilePath* out);

}  // namespace Paths
