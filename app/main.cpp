// The program's entry. The main object is made by the static initialiser,
// before main, and is never destroyed: the process ends through
// std::quick_exit (see MacApplication), and no destructor runs at exit.

#include <malloc.h>

#include "CorvaneQEL.h"
#include "MacApplication.h"
#include "Utils/Log/QelLog.h"

namespace {

// Blocks of 4 MB and more (a large manifest's text and its copies) go back to
// the system when freed, and no heap keeps more than 4 MB free at its end. By
// default both limits rise to the largest block freed so far, and the idle
// program would go on holding what its launch needed at its peak.
constexpr int kHeapLimit = 4 * 1024 * 1024;
const bool g_heapLimitsSet = (mallopt(M_MMAP_THRESHOLD, kHeapLimit), mallopt(M_TRIM_THRESHOLD, kHeapLimit), true);

// What is logged before the log is set up (the main object logs while it is
// made) waits for it.
const bool g_earlyRecordsKept = (Log::KeepEarlyRecords(), true);
CorvaneQEL* const g_mainObject = new CorvaneQEL();

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The process ends without releasing what lives until its end (the main
// object and what it owns): LeakSanitizer does not check this program.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv)
{
    return Utils::Application::MacApplication::Main(g_mainObject, argc, argv);
}
