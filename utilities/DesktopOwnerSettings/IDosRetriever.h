#pragma once

// Fetches the administrator's desktop-owner settings document, applies the
// environment override and keeps the local copy. Synchronous.

namespace DesktopOwnerSettings {

class IDosRetriever {
public:
    virtual ~IDosRetriever() = default;
    virtual void Run() = 0;
};

}  // namespace DesktopOwnerSettings
