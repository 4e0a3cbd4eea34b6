// The logging library's process-wide storage, defined exactly once as
// INITIALIZE_EASYLOGGINGPP defines it, and made before the program's other
// static objects: the program's main object, which the static initialiser
// builds, logs while it is constructed.
#include <easylogging++.h>

namespace el {
namespace base {
base::type::StoragePointer elStorage
    __attribute__((init_priority(101))) (new base::Storage(LogBuilderPtr(new base::DefaultLogBuilder())));
}  // namespace base
base::debug::CrashHandler elCrashHandler(ELPP_USE_DEF_CRASH_HANDLER);
}  // namespace el
