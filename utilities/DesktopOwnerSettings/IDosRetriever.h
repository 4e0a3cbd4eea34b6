#pragma once

// Obtains the administrator's desktop-owner settings document: downloaded,
// else the local copy of the last download, with the environment override
// merged in. Synchronous; one thread at a time.

#include <string>

#include "Utils/Base/QelValue.h"

namespace DesktopOwnerSettings {

class IDosRetriever {
public:
    virtual ~IDosRetriever() = default;

    // Never fails: without a document HasDos turns false.
    virtual void Run() = 0;
    // The document of the last Run that had a URL.
    virtual const Base::QelValue::Dict& GetDos() const = 0;
    // False from the first Run that had no URL or obtained no document.
    virtual bool HasDos() const = 0;
    virtual bool IsUsingLocalDos() const = 0;
    // The URL of the next Run.
    virtual void SetDosUrl(const std::wstring& url) = 0;
};

}  // namespace DesktopOwnerSettings
