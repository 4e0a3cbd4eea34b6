#pragma once

// The arguments this process was started with, the program first, exactly as
// the kernel keeps them (/proc/self/cmdline). Available from the first
// static initialiser on, before main has argv. Any thread.

#include <string>
#include <vector>

namespace Platform {

// Empty when the arguments cannot be read.
std::vector<std::string> CurrentProcessArguments();

}  // namespace Platform
