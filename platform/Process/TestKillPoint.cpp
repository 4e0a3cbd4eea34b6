/*
 * Compares the finished step with an environment variable and raises SIGKILL, which cannot be
 * caught, so no cleanup runs.
 */
#include "platform/Process/TestKillPoint.h"

#include <signal.h>

#include <cstdlib>

namespace Platform {

void KillIfTestAsksAfter([[maybe_unused]] std::string_view step)
{
#ifdef QEL_TEST_HOOKS
    const char* asked = std::getenv(kKillAfterStepTestVariable);
    if (asked != nullptr && step == asked) {
        raise(SIGKILL);
    }
#endif
}

}  // namespace Platform
