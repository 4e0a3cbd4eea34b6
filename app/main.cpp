// The program's entry. The main object is made by the static initialiser,
// before main, and is never destroyed: the process ends through
// std::quick_exit (see MacApplication), and no destructor runs at exit.

#include "CorvaneQEL.h"
#include "MacApplication.h"
#include "Utils/Log/QelLog.h"

namespace {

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
