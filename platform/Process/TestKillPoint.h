#pragma once

// Named points of a long operation at which a test can have the process die
// as if killed: in Debug builds (the test build), when the test-only variable
// QEL_TEST_KILL_AFTER names the step, the process sends itself SIGKILL right
// after it. Release builds ignore the variable and the call does nothing.

#include <string_view>

namespace Platform {

inline constexpr const char* kKillAfterStepTestVariable = "QEL_TEST_KILL_AFTER";

// Called right after `step` is done.
void KillIfTestAsksAfter(std::string_view step);

}  // namespace Platform
