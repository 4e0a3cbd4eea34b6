#pragma once

// The one object through which applications resolve, install and start
// runtimes. The main object makes exactly one and keeps it for the life of
// the process; applications reach it through the "RuntimeManagerGetter"
// service. Every operation runs on the logic thread.

#include <memory>
#include <string>
#include <vector>

#include "Runtime/IRuntimeManagerInstallObserver.h"
#include "Utils/Application/Version.h"

class CorvaneApp;

namespace QEL {

class RuntimeManager {
public:
    virtual ~RuntimeManager() = default;

    // The exact version a runtime version text (an exact version or a release
    // channel) stands for; an invalid version, with error set, on failure.
    virtual Version ResolveVersion(const std::wstring& assetsUrl, const std::wstring& runtimeVersion, bool forceLatest,
        std::wstring& error, bool skipRefresh) = 0;
    // Makes sure the runtime of the version is on disk, downloading and
    // unpacking it when it is missing. A failure is also reported to the
    // observer when there is one.
    virtual bool Install(const std::wstring& assetsUrl, const Version& version, std::wstring& error,
        std::shared_ptr<IRuntimeManagerInstallObserver> observer) = 0;
    // Whether a download or an install is running; no platform here runs
    // them in the background, so both answer false.
    virtual bool IsDownloading() = 0;
    virtual bool IsInstalling() = 0;
    // Whether the folder of the version exists.
    virtual bool IsInstalled(const Version& version) const = 0;
    // Starts the runtime process of the application.
    virtual bool Launch(const std::shared_ptr<CorvaneApp>& app, std::wstring& error) = 0;
    // The installed runtime versions as texts, where the platform lists them.
    virtual std::vector<std::wstring> GetInstalledRuntimes() = 0;
    // Stops a running background install; nothing where there is none.
    virtual void CancelInstall() = 0;
};

}  // namespace QEL
