#pragma once

// The retriever of the administrator's desktop-owner settings document. Not
// part of the program yet: Run writes the line "Not available:
// DesktopOwnerSettings::DosRetriever" and obtains no document.

#include "DesktopOwnerSettings/IDosRetriever.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Log/QelLog.h"

class IResourceFactory;

namespace DesktopOwnerSettings {

class DosRetriever : public IDosRetriever {
public:
    // The local copy is kept in dataFolder.
    DosRetriever(IResourceFactory*, const Base::FilePath&) { }

    void Run() override { Log::NotAvailable("DesktopOwnerSettings::DosRetriever"); }
};

}  // namespace DesktopOwnerSettings
