#pragma once

// The one place where the program talks to the desktop's table of URL-scheme
// handlers. The driver keeps nothing between calls; calls come from the
// logic thread.

#include <memory>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

namespace OsProtocols {

class OsProtocolsStorageDriver {
public:
    virtual ~OsProtocolsStorageDriver() = default;

    // The driver of this platform; the caller owns it.
    static std::unique_ptr<OsProtocolsStorageDriver> Create();

    // Makes the program bundle "CorvaneQEL.app" inside `folder` (whatever the
    // running bundle is called) the user's default handler of cvn and then of
    // cvns links, then registers the bundle as an application. Stops at the
    // first failure, undoing nothing, with "Failed to register cvn protocol: ",
    // "Failed to register cvns protocol: " or "Failed to register QEL in
    // launch services: " and the reason. Registering again changes nothing.
    virtual util::VoidOrError RegisterCvnLinksHandler(const Base::FilePath& folder) = 0;
};

}  // namespace OsProtocols
