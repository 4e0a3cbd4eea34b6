#pragma once

// The processor architecture of the machine, as the kernel reports it. A
// program built for another architecture and run under emulation still gets
// the machine's own answer.

#include "Utils/Base/CpuTypes.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/value_or_error.h"

namespace Base {

// x86_64 is x64; aarch64 and arm64 are arm64; i386 to i686 are x86. Any
// other machine name is the error "Unsupported machine architecture '<name>'".
util::ValueOrError<CpuArchitecture> TryGetOsArchitecture();
// TryGetOsArchitecture(); on an error a WARNING record and x64.
CpuArchitecture GetOsArchitecture();
// Not available on this platform: always the error "Not implemented".
util::ValueOrError<CpuArchitecture> GetProcessArchitecture(util::SerializableProcessHandle process);
util::ValueOrError<ProcessImageArchitecture> GetProcessImageArchitecture(const FilePath& executable);

}  // namespace Base
