#pragma once

// The values that name a runtime process and its state.

#include <string>

#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/SerializableHandle.h"

namespace Process {

enum class ProcessState { Started = 0, Stopping = 1, Stopped = 2 };

struct RuntimeProcessDetails {
    util::SerializableProcessId pid;
    Base::FixedVersion version;
};

// "[PID: 0x0000ABCD, version: 1.2.3.4]"
std::string ToString(const RuntimeProcessDetails& details);
// "Started", "Stopping", "Stopped"; any other value reports an assertion and
// gives "<UNKNOWN>".
const char* ProcessStateToString(ProcessState state);

}  // namespace Process
