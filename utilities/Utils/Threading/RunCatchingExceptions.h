#pragma once

// Runs one unit of work so that an exception it throws ends only that work:
// the exception is logged as an ERROR with its text, and the caller goes on.

#include <functional>
#include <string>
#include <string_view>

namespace Threading {

// True when the work returned normally. category and description name the
// work in the ERROR record: "<description> failed with an exception: <text>".
bool RunCatchingExceptions(std::string_view category, std::string_view description, const std::function<void()>& work);

// The text of the exception being handled; call only inside a catch block.
std::string CurrentExceptionText();

}  // namespace Threading
