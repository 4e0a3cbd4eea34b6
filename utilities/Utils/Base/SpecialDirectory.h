#pragma once

#include "Utils/Base/FilePath.h"

// The Application Support folder of the current user (currentUser true) or of
// the machine (false). Returns false and leaves *out unchanged when the folder
// cannot be determined.
bool GetSpecialDirectory(Base::FilePath* out, bool currentUser);
