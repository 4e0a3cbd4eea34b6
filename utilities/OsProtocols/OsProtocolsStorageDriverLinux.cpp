/*
 * Registers the program for cvn and cvns links through the platform's UrlSchemeHandlers functions,
 * which get WriteWhole as their way to write files. RegisterCvnLinksHandler sets the default of
 * each scheme and then writes the application's entry; HasCvnLinksHandler asks for the default
 * again.
 */
#include "OsProtocols/OsProtocolsStorageDriverLinux.h"

#include "platform/UrlSchemeHandlers/UrlSchemeHandlers.h"

#include <sys/types.h>

#include <string>
#include <vector>

#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Paths/PlatformPaths.h"

namespace OsProtocols {

namespace {

// Both the defaults and the application's entry use this id. If they differed, the defaults would
// name an entry that is not installed, and HasCvnLinksHandler would not find this program.
constexpr const char* kDesktopId = "CorvaneQEL.desktop";
constexpr const char* kApplicationName = "CorvaneQEL";
constexpr mode_t kNewFileMode = 0644;
constexpr char kNotImplemented[] = "Not implemented";

// Other programs may edit mimeapps.list at the same moment, so no write holds
// a lock on it.
util::VoidOrError WriteWhole(const std::string& path, const std::string& content)
{
    return Base::WriteFileAtomically(Base::FilePath(path), content, kNewFileMode, Base::WriterLock::None);
}

}  // namespace

util::VoidOrError OsProtocolsStorageDriverLinux::RegisterProtocol(const LocatedProtocolName&, const GURL&)
{
    return util::MakeError(kNotImplemented);
}

util::VoidOrError OsProtocolsStorageDriverLinux::UnregisterProtocol(const LocatedProtocolName&)
{
    return util::MakeError(kNotImplemented);
}

util::ValueOrError<ProtocolRegistration> OsProtocolsStorageDriverLinux::GetProtocolState(const LocatedProtocolName&)
{
    return util::MakeError(kNotImplemented);
}

// The entry comes last, so a failure there, for example from a control character in the folder's
// path, leaves both defaults already written. A later successful call completes the registration.
util::VoidOrError OsProtocolsStorageDriverLinux::RegisterCvnLinksHandler(const Base::FilePath& folder)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const std::vector<std::string> schemes = {"cvn", "cvns"};
    for (const std::string& scheme : schemes) {
        if (auto failure = util::PrependErrorContext("Failed to register " + scheme + " protocol",
                Platform::UrlSchemeHandlers::SetDefaultHandler(scheme, kDesktopId, WriteWhole))) {
            return *failure;
        }
    }
    const Base::FilePath bundle = folder.Append(Paths::GetQelBundleFileName());
    if (auto failure = util::PrependErrorContext("Failed to register QEL in launch services",
            Platform::UrlSchemeHandlers::RegisterApplication(
                kDesktopId, kApplicationName, bundle.value(), schemes, WriteWhole))) {
        return *failure;
    }
    return util::Success();
}

util::BoolOrError OsProtocolsStorageDriverLinux::HasCvnLinksHandler(std::int32_t scheme)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Must come before the choice below, which would take any number but 0 for cvns.
    if (scheme != 0 && scheme != 1) {
        return false;
    }
    return Platform::UrlSchemeHandlers::DefaultHandler(scheme == 0 ? "cvn" : "cvns").has_value();
}

}  // namespace OsProtocols
