#pragma once

#include <cstdint>

// The id of the running process.
std::int32_t GetCurrentProcessId();
