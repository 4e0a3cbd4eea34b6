#pragma once

// The storage driver over the user's desktop entries and mimeapps.list: the
// program is the desktop entry "CorvaneQEL.desktop" in the user's
// applications folder, and the default handler of a scheme is recorded in
// the user's mimeapps.list. Both files are replaced whole (a crash leaves the
// old or the new file); every line of mimeapps.list but the program's own
// defaults is kept.

#include "OsProtocols/OsProtocolsStorageDriver.h"

namespace OsProtocols {

class OsProtocolsStorageDriverLinux : public OsProtocolsStorageDriver {
public:
    util::VoidOrError RegisterCvnLinksHandler(const Base::FilePath& folder) override;
};

}  // namespace OsProtocols
