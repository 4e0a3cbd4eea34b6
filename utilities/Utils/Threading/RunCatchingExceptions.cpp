/*
 * Turns an exception thrown by a piece of work into one ERROR record and a false result, so the
 * calling loop or thread carries on.
 */
#include "Utils/Threading/RunCatchingExceptions.h"

#include <exception>
#include <string>

#include "Utils/Log/QelLog.h"

namespace Threading {

std::string CurrentExceptionText()
{
    try {
        // Rethrows the exception being handled to recover its type; with none in flight, this
        // would call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

bool RunCatchingExceptions(std::string_view category, std::string_view description, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (...) {
        QEL_LOG(ERROR, category) << description << " failed with an exception: " << CurrentExceptionText();
        return false;
    }
}

}  // namespace Threading
