/*
 * Turns the machine name given by MachineFacts into one of three architectures, and passes an
 * error on instead of guessing. GetOsArchitecture wraps that lookup for callers that need an
 * answer in every case. The two lookups for a process or an executable ignore their argument and
 * return a fixed error.
 */
#include "Utils/Base/OsArchitecture.h"

#include "Utils/Log/QelLog.h"
#include "platform/MachineFacts/MachineFacts.h"

namespace Base {

namespace {

constexpr const char* kNotImplemented = "Not implemented";

}  // namespace

util::ValueOrError<CpuArchitecture> TryGetOsArchitecture()
{
    const auto machine = Platform::MachineFacts::MachineArchitecture();
    if (machine.has_error()) {
        return util::MakeError(machine.get_error());
    }
    const std::string& name = machine.get_value();
    if (name == "x86_64") {
        return CpuArchitecture::x64;
    }
    // Linux names this machine aarch64, macOS arm64.
    if (name == "aarch64" || name == "arm64") {
        return CpuArchitecture::arm64;
    }
    if (name == "i386" || name == "i486" || name == "i586" || name == "i686") {
        return CpuArchitecture::x86;
    }
    return util::MakeError("Unsupported machine architecture '" + name + "'");
}

CpuArchitecture GetOsArchitecture()
{
    const auto architecture = TryGetOsArchitecture();
    if (architecture.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Unable to obtain the CPU architecture: " << architecture.get_error()
                                    << "; assuming x64 architecture";
        // The caller cannot tell this fallback from a real x64 machine; code that must know calls
        // TryGetOsArchitecture.
        return CpuArchitecture::x64;
    }
    return architecture.get_value();
}

util::ValueOrError<CpuArchitecture> GetProcessArchitecture(util::SerializableProcessHandle)
{
    return util::MakeError(kNotImplemented);
}

util::ValueOrError<ProcessImageArchitecture> GetProcessImageArchitecture(const FilePath&)
{
    return util::MakeError(kNotImplemented);
}

}  // namespace Base
