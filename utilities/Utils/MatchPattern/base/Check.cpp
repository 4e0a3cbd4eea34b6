#include "Utils/MatchPattern/base/Check.h"

#include <easylogging++.h>

#include <mutex>

namespace base::internal {

void ReportFailedCheck(const char* condition, const char* message, const char* file, int line, const char* function)
{
    // A failed check never stops the program, whoever configured the library.
    static std::once_flag noAbort;
    std::call_once(noAbort, [] { el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog); });
    el::base::Writer(el::Level::Fatal, file, static_cast<el::base::type::LineNumber>(line), function)
            .construct(1, el::base::consts::kDefaultLoggerId)
        << "Check failed: [" << condition << "] " << message;
}

}  // namespace base::internal
