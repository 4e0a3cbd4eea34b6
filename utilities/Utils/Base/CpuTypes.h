#pragma once

// Processor architectures and kinds of program image, with their names and
// the values of the running build (constants of the build, not queries of
// the machine).

#include <cstdint>

namespace Base {

enum class CpuArchitecture : std::int32_t { x86 = 0, x64 = 1, arm64 = 2 };

// arm64_x64 is a universal image holding both an arm64 and an x64 build.
enum class ProcessImageArchitecture : std::int32_t { x86 = 0, x64 = 1, arm64_x64 = 2 };

// "x86", "x64", "arm64"; any other value reports an assertion and gives
// "<UNKNOWN>".
const char* CpuArchitectureToString(CpuArchitecture architecture);
// "x86", "x64", "arm64_x64"; any other value reports an assertion and gives
// "<UNKNOWN>".
const char* ProcessImageArchitectureToString(ProcessImageArchitecture architecture);

// The architecture this program was compiled for.
CpuArchitecture GetCurrentProcessArchitecture();
// The program ships as one image for both architectures: always arm64_x64.
ProcessImageArchitecture GetCurrentProcessImageArchitecture();

}  // namespace Base
