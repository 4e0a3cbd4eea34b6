#pragma once

// The one place where the program talks to the desktop's table of URL-scheme
// handlers. The driver keeps nothing between calls; calls come from the
// logic thread.

#include <cstdint>
#include <memory>

#include "OsProtocols/OsProtocolsTypes.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace OsProtocols {

class OsProtocolsStorageDriver {
public:
    virtual ~OsProtocolsStorageDriver() = default;

    // The driver of this platform; the caller owns it.
    static std::unique_ptr<OsProtocolsStorageDriver> Create();

    // Custom protocols asked for by applications: links of the name's
    // protocol open the handler manifest; the registration is removed; its
    // state is Missing, Registered (with the manifest URL) or Malformed.
    virtual util::VoidOrError RegisterProtocol(const LocatedProtocolName& name, const GURL& handlerManifestUrl) = 0;
    virtual util::VoidOrError UnregisterProtocol(const LocatedProtocolName& name) = 0;
    virtual util::ValueOrError<ProtocolRegistration> GetProtocolState(const LocatedProtocolName& name) = 0;

    // Makes the program bundle "CorvaneQEL.app" inside `folder` (whatever the
    // running bundle is called) the user's default handler of cvn and then of
    // cvns links, then registers the bundle as an application. Stops at the
    // first failure, undoing nothing, with "Failed to register cvn protocol: ",
    // "Failed to register cvns protocol: " or "Failed to register QEL in
    // launch services: " and the reason. Registering again changes nothing.
    virtual util::VoidOrError RegisterCvnLinksHandler(const Base::FilePath& folder) = 0;
    // Whether some application is the default handler of cvn (0) or cvns (1),
    // not necessarily this program; any other number answers false.
    virtual util::BoolOrError HasCvnLinksHandler(std::int32_t scheme) = 0;
};

}  // namespace OsProtocols
