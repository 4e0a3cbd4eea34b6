#pragma once

#include <sys/types.h>

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// Replaces the file at `path` by one holding exactly `content`. The content
// goes to a new temporary file in the same folder, is flushed to disk and
// renamed over the old file, so readers see the old or the new content, never
// a mixture, and a crash or a failure leaves the old file as it was. The new
// file keeps the old file's permission bits, or gets `modeForNewFile` when
// there was none.
// Errors read "label: system message", the label one of "mkstemp", "write",
// "fchmod", "fsync", "close" and "rename".
util::VoidOrError WriteFileAtomically(const FilePath& path, const std::string& content, mode_t modeForNewFile);

}  // namespace Base
