#pragma once

// Assertions that never stop the program. A failed assertion writes one
// ERROR report into the program log (category "ASSERTION_FAILURE") and
// returns to the caller, which goes on with its own fallback. The macros stay
// in force in every build; when the condition holds they cost only its
// evaluation.
//
//   QEL_ASSERT(index < size);
//   QEL_ASSERT_MSG(false, "Unknown enum value");
//
// A process-wide handler, when installed, receives every report instead of
// the log. It is not locked: install it before other threads start.

#include <functional>
#include <string>

namespace qel_assert {

using AssertHandler = std::function<void(
    const wchar_t* message, const char* expression, const char* function, const char* file, int line)>;

void OnAssert(const wchar_t* message, const char* expression, const char* function, const char* file, int line);
// Narrow messages are UTF-8.
void OnAssert(const char* message, const char* expression, const char* function, const char* file, int line);
void OnAssert(const std::string& message, const char* expression, const char* function, const char* file, int line);
void OnAssert(const std::wstring& message, const char* expression, const char* function, const char* file, int line);

// Replaces the handler; an empty callable restores logging.
void SetAssertHandler(const AssertHandler& handler);

}  // namespace qel_assert

// The expression text is taken before any macro in the condition expands.
#define QEL_ASSERT_REPORT_IF_FALSE(condition, expression, message)                                                     \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::qel_assert::OnAssert((message), (expression), __func__, __FILE__, __LINE__);                             \
        }                                                                                                              \
    } while (false)

#define QEL_ASSERT_MSG(condition, message) QEL_ASSERT_REPORT_IF_FALSE(condition, #condition, message)

#define QEL_ASSERT(condition) QEL_ASSERT_REPORT_IF_FALSE(condition, #condition, "Assertion failure")
