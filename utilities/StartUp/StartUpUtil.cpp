/*
 * Compares the architecture of the running process with that of an image file or another process,
 * and decides whether going from one to the other is allowed. Both routes reduce the pair to a
 * switch type and hand it to one rule: a switch between x86 and x64 is for installers only. The
 * checks log what they find, so a refusal can be traced. Apart from these, one function reads the
 * process's own arguments to decide about the mutex.
 */
#include "StartUp/StartUpUtil.h"

#include <string>

#include "Utils/Application/ApplicationCommandLine.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Log/QelLog.h"

namespace StartUp {
namespace {

// A template because images and processes are described by two separate enums that both have x86
// and x64. The direction runs from theirs to ours: an x86 process that meets an x64 image gives
// X64ToX86. Equal values, and pairs with a third architecture, give None.
template <typename Architecture>
CrossArchitectureSwitchType SwitchBetween(Architecture ours, Architecture theirs)
{
    if (ours == Architecture::x86 && theirs == Architecture::x64) {
        return CrossArchitectureSwitchType::X64ToX86;
    }
    if (ours == Architecture::x64 && theirs == Architecture::x86) {
        return CrossArchitectureSwitchType::X86ToX64;
    }
    return CrossArchitectureSwitchType::None;
}

// Gives both public overloads the same answer to a failed detection: it is logged as a warning and
// does not block the caller.
bool IsAllowedFor(const util::ValueOrError<CrossArchitectureSwitchType>& type, bool runningAsInstaller)
{
    if (type.has_error()) {
        QEL_LOG(WARNING, "STARTUP") << "Unable to check architecture switch: " << type.get_error();
        return true;
    }
    return IsArchitectureSwitchAllowed(type.get_value(), runningAsInstaller);
}

}  // namespace

const char* CrossArchitectureSwitchTypeToString(CrossArchitectureSwitchType type)
{
    switch (type) {
    case CrossArchitectureSwitchType::None:
        return "None";
    case CrossArchitectureSwitchType::X64ToX86:
        return "X64ToX86";
    case CrossArchitectureSwitchType::X86ToX64:
        return "X86ToX64";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. Without a
    // default label, compilers can warn when a new enumerator has no case.
    qel_assert::OnAssert(std::to_string(static_cast<int>(type)), "false", __func__, __FILE__, __LINE__);
    return "<UNKNOWN>";
}

util::ValueOrError<CrossArchitectureSwitchType> GetCrossArchitectureSwitchTypeForProcessImage(
    const Base::FilePath& image)
{
    const Base::ProcessImageArchitecture ours = Base::GetCurrentProcessImageArchitecture();
    const auto theirs = Base::GetProcessImageArchitecture(image);
    if (theirs.has_error()) {
        return util::MakeError("[" + image.AsUTF8() + "] Unable to detect image architecture: " + theirs.get_error());
    }
    QEL_LOG(INFO, "STARTUP") << "[" << image.AsUTF8()
                             << "] Image architecuture: " << Base::ProcessImageArchitectureToString(theirs.get_value());
    return SwitchBetween(ours, theirs.get_value());
}

util::ValueOrError<CrossArchitectureSwitchType> GetCrossArchitectureSwitchTypeForProcess(
    util::SerializableProcessHandle process)
{
    // Asks for the architecture of the process, not of its image file as the function above does,
    // so both sides are of the same enum type.
    const Base::CpuArchitecture ours = Base::GetCurrentProcessArchitecture();
    const auto theirs = Base::GetProcessArchitecture(process);
    if (theirs.has_error()) {
        return util::MakeError(
            "[" + process.ToHexString() + "] Unable to detect process architecture: " + theirs.get_error());
    }
    QEL_LOG(INFO, "STARTUP") << "[" << process.ToHexString()
                             << "] Other process architecuture: " << Base::CpuArchitectureToString(theirs.get_value());
    return SwitchBetween(ours, theirs.get_value());
}

// None returns before anything is logged, so the log mentions real switches only. The two
// directions are treated alike; the installer flag alone decides.
bool IsArchitectureSwitchAllowed(CrossArchitectureSwitchType type, bool runningAsInstaller)
{
    if (type == CrossArchitectureSwitchType::None) {
        return true;
    }
    QEL_LOG(INFO, "STARTUP") << "Architecture switch: " << CrossArchitectureSwitchTypeToString(type);
    if (!runningAsInstaller) {
        QEL_LOG(INFO, "STARTUP") << "Architecture switch forbids overwrite";
        return false;
    }
    QEL_LOG(INFO, "STARTUP") << "Running as installer, allowing architecture switch";
    return true;
}

bool IsArchitectureSwitchAllowedFor(const Base::FilePath& image, bool runningAsInstaller)
{
    return IsAllowedFor(GetCrossArchitectureSwitchTypeForProcessImage(image), runningAsInstaller);
}

bool IsArchitectureSwitchAllowedFor(util::SerializableProcessHandle process, bool runningAsInstaller)
{
    return IsAllowedFor(GetCrossArchitectureSwitchTypeForProcess(process), runningAsInstaller);
}

// False as soon as --install-application yields a value. The command line is built afresh from the
// process's arguments, so the answer does not depend on anything the caller has parsed.
bool ShouldAcquireMutex()
{
    return !Utils::Application::CommandLineFromProcessArguments().GetSwitchValue(L"--install-application").has_value();
}

}  // namespace StartUp
