#pragma once

#include <sys/types.h>

#include <string>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// How a write stands against other processes writing the same file.
enum class WriterLock {
    // The caller holds a cross-process lock on the file for the whole write,
    // so no other writer is midway: every temporary file of the file's
    // pattern in the folder was left by a killed writer.
    Held,
    // Another process may be writing the file at the same moment: only the
    // temporary files of the file's pattern unchanged for a day are left over.
    None,
};

// Replaces the file at `path` by one holding exactly `content`. The content
// goes to a new temporary file in the same folder ("<name>.XXXXXX"), is
// flushed to disk and renamed over the old file, so readers see the old or
// the new content, never a mixture, and a crash or a failure leaves the old
// file as it was. Before it writes, it removes the temporary files that
// earlier writes killed midway left beside the file (all of them, or only
// those a day old, as `lock` says), so crashes do not fill the folder. The
// new file keeps the old file's permission bits, or gets `modeForNewFile`
// when there was none. A regular file that already holds exactly `content`
// is left as it is: nothing is written, flushed or renamed. Test builds can
// be killed right after the temporary file is flushed, before the rename
// (kill point "temporary-flushed").
// Errors read "label: system message", the label one of "mkstemp", "write",
// "fchmod", "fsync", "close" and "rename".
util::VoidOrError WriteFileAtomically(
    const FilePath& path, const std::string& content, mode_t modeForNewFile, WriterLock lock);

}  // namespace Base
