#pragma once

// Internal checks of the URL code and its text routines.
//
//   if (!URL_CHECK(i < length_)) { ...fallback... }
//   URL_CHECK_MSG(begin <= end, "StringPiece iterators swapped or invalid.");
//
// A check whose condition does not hold writes one FATAL record to the logging
// library's built-in logger "default": "Check failed: [<condition>] <message>",
// with the source file, line and function of the check. The program always
// goes on after a failed check; each macro yields the condition's value so the
// caller can take its fallback.

namespace base::internal {

void ReportFailedCheck(const char* condition, const char* message, const char* file, int line, const char* function);

}  // namespace base::internal

#define URL_CHECK_MSG(condition, message)                                                                              \
    (static_cast<bool>(condition)                                                                                      \
            ? true                                                                                                     \
            : (::base::internal::ReportFailedCheck(#condition, (message), __FILE__, __LINE__, __func__), false))

#define URL_CHECK(condition) URL_CHECK_MSG(condition, "")
