/*
 * Reports the violation and ends the process; the flush comes first because abort need not write
 * out buffered output.
 */
#include "Utils/Threading/LogicThreadChecker.h"

#include <cstdio>
#include <cstdlib>

namespace Threading {

void OnLogicThreadViolation(const char* function, const char* file, int line)
{
    std::fprintf(
        stderr, "LOGIC THREAD CHECK FAILED: %s was called off its logic thread (%s:%d)\n", function, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Threading
