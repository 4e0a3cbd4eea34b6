#pragma once

// Where a launched runtime waits for the runtime monitor. The launch keeps
// the started process here and hands the monitor only its handle; the
// monitor takes the process out under that handle. The handle names one
// launch: the process id in its low 32 bits and a launch serial above them,
// so a reused process id never finds another launch's process.
//
// Safe to use from any thread.

#include <memory>

#include "Utils/Base/SerializableHandle.h"
#include "Utils/Process/Process.h"

namespace QEL::LaunchedRuntimes {

util::SerializableProcessHandle Keep(std::unique_ptr<Base::Process> process);
// The process kept under the handle, removed from the store; null when none
// is (never kept, or taken already).
std::unique_ptr<Base::Process> Take(util::SerializableProcessHandle handle);
// The process id the handle names.
int ProcessIdOf(util::SerializableProcessHandle handle);

}  // namespace QEL::LaunchedRuntimes
