/*
 * Gives the text forms of a runtime process and its state.
 */
#include "Utils/Process/RuntimeProcess.h"

#include "Utils/Assert/QelAsserts.h"

namespace Process {

std::string ToString(const RuntimeProcessDetails& details)
{
    return "[PID: " + details.pid.ToHexString() + ", version: " + details.version.ToString() + "]";
}

const char* ProcessStateToString(ProcessState state)
{
    // Without a default case, compilers can warn when a new state is not handled; a number outside
    // the enum passes the switch and reaches the assertion.
    switch (state) {
    case ProcessState::Started:
        return "Started";
    case ProcessState::Stopping:
        return "Stopping";
    case ProcessState::Stopped:
        return "Stopped";
    }
    QEL_ASSERT_MSG(false, std::to_string(static_cast<int>(state)));
    return "<UNKNOWN>";
}

}  // namespace Process
