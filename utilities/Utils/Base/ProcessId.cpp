/*
 * Asks the system for the process id through POSIX getpid.
 */
#include "Utils/Base/ProcessId.h"

#include <unistd.h>

std::int32_t GetCurrentProcessId()
{
    return static_cast<std::int32_t>(getpid());
}
