/*
 * Picks the platform's driver: Create builds a new Linux driver on each call.
 */
#include "OsProtocols/OsProtocolsStorageDriver.h"

#include "OsProtocols/OsProtocolsStorageDriverLinux.h"

namespace OsProtocols {

std::unique_ptr<OsProtocolsStorageDriver> OsProtocolsStorageDriver::Create()
{
    return std::make_unique<OsProtocolsStorageDriverLinux>();
}

}  // namespace OsProtocols
