#pragma once

// The storage driver over the user's desktop entries and mimeapps.list: the
// program is the desktop entry "CorvaneQEL.desktop" in the user's
// applications folder, and the default handler of a scheme is recorded in
// the user's mimeapps.list. Both files are replaced whole (a crash leaves the
// old or the new file); every line of mimeapps.list but the program's own
// defaults is kept. Applications' custom protocols are not registered on
// this platform: those operations answer "Not implemented" and touch
// nothing.

#include "OsProtocols/OsProtocolsStorageDriver.h"
#include "Utils/Threading/LogicThreadChecker.h"

namespace OsProtocols {

class OsProtocolsStorageDriverLinux : public OsProtocolsStorageDriver {
public:
    util::VoidOrError RegisterProtocol(const LocatedProtocolName& name, const GURL& handlerManifestUrl) override;
    util::VoidOrError UnregisterProtocol(const LocatedProtocolName& name) override;
    util::ValueOrError<ProtocolRegistration> GetProtocolState(const LocatedProtocolName& name) override;
    util::VoidOrError RegisterCvnLinksHandler(const Base::FilePath& folder) override;
    util::BoolOrError HasCvnLinksHandler(std::int32_t scheme) override;

private:
    // Bound to the logic thread, which makes it; the operations on the two
    // files check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace OsProtocols
