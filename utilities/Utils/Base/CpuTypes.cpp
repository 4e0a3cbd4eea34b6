#include "Utils/Base/CpuTypes.h"

#include <string>

#include "Utils/Assert/QelAsserts.h"

namespace Base {

const char* CpuArchitectureToString(CpuArchitecture architecture)
{
    switch (architecture) {
    case CpuArchitecture::x86:
        return "x86";
    case CpuArchitecture::x64:
        return "x64";
    case CpuArchitecture::arm64:
        return "arm64";
    }
    qel_assert::OnAssert(
        std::to_string(static_cast<std::int32_t>(architecture)), "false", __func__, __FILE__, __LINE__);
    return "<UNKNOWN>";
}

const char* ProcessImageArchitectureToString(ProcessImageArchitecture architecture)
{
    switch (architecture) {
    case ProcessImageArchitecture::x86:
        return "x86";
    case ProcessImageArchitecture::x64:
        return "x64";
    case ProcessImageArchitecture::arm64_x64:
        return "arm64_x64";
    }
    qel_assert::OnAssert(
        std::to_string(static_cast<std::int32_t>(architecture)), "false", __func__, __FILE__, __LINE__);
    return "<UNKNOWN>";
}

CpuArchitecture GetCurrentProcessArchitecture()
{
#if defined(__aarch64__)
    return CpuArchitecture::arm64;
#elif defined(__x86_64__)
    return CpuArchitecture::x64;
#elif defined(__i386__)
    return CpuArchitecture::x86;
#else
#error "Unsupported processor architecture"
#endif
}

ProcessImageArchitecture GetCurrentProcessImageArchitecture()
{
    return ProcessImageArchitecture::arm64_x64;
}

}  // namespace Base
