#pragma once

// The memory of this process.

namespace Platform {

// Hands the pages of freed heap memory back to the system, in every arena,
// so that a large document once read and released no longer counts in the
// process's resident memory. Takes a few milliseconds; call it after a
// large release, not on every one.
void ReturnFreedMemory();

}  // namespace Platform
