#pragma once

// Death-test helper for the logic-thread checks: expects a call made from a
// new thread to end the process with the checks' message naming the
// function. Header-only, like AssertRecorder. Tests skip when the checks are
// compiled out (NDEBUG):
//
//   if (!Threading::kLogicThreadChecksEnabled) {
//       GTEST_SKIP() << "logic-thread checks are compiled out";
//   }
//   TestSupport::ExpectCaughtOffLogicThread([&] { registry.Get(id); }, "Registry::Get");

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Utils/Threading/LogicThreadChecker.h"

namespace TestSupport {

// `function` is the qualified name as the compiler spells it (a regular
// expression; no parentheses).
inline void ExpectCaughtOffLogicThread(const std::function<void()>& call, const std::string& function)
{
    // The child runs the test again up to here instead of forking a process
    // that has threads; the style is restored for the tests after.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread(call).join(), function + "\\(.*\\)[a-z ]* was called off its logic thread");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace TestSupport
