#include "Utils/Base/OsArchitecture.h"

#include "platform/MachineFacts/MachineFacts.h"
#include "Utils/Log/QelLog.h"

namespace Base {

namespace {

constexpr const char* kNotImplemented = "Not implemented";

}  // namespace

util::ValueOrError<CpuArchitecture> TryGetOsArchitecture()
{
    std::string error;
    const auto machine = Platform::MachineFacts::MachineArchitecture(&error);
    if (!machine) {
        return util::MakeError(error);
    }
    if (*machine == "x86_64") {
        return CpuArchitecture::x64;
    }
    if (*machine == "aarch64" || *machine == "arm64") {
        return CpuArchitecture::arm64;
    }
    if (*machine == "i386" || *machine == "i486" || *machine == "i586" || *machine == "i686") {
        return CpuArchitecture::x86;
    }
    return util::MakeError("Unsupported machine architecture '" + *machine + "'");
}

CpuArchitecture GetOsArchitecture()
{
    const auto architecture = TryGetOsArchitecture();
    if (architecture.has_error()) {
        QEL_LOG(WARNING, "VERBOSE") << "Unable to obtain the CPU architecture: " << architecture.get_error()
                                    << "; assuming x64 architecture";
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
