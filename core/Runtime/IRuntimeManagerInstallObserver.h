#pragma once

// Told of the progress and the end of a runtime install by whoever waits for
// it. The runtime manager calls the runtime operations only; the others are
// for installs of runtime assets and for the install window, which the
// runtime manager does not drive.

#include <cstdint>
#include <string>

#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/StatusCode.h"

class IRuntimeManagerInstallObserver {
public:
    virtual ~IRuntimeManagerInstallObserver() = default;

    // Bytes of the runtime download so far and in all; Success to go on.
    virtual StatusCode OnRuntimeInstallProgress(std::int64_t downloaded, std::int64_t total) = 0;
    // The install of the version has ended. On success the path is the
    // version's folder and the message is empty; otherwise the message says
    // why, and userDidCancel is true only when the user cancelled.
    virtual void OnRuntimeInstallComplete(const Version& version, bool success, bool userDidCancel, Base::FilePath path,
        const std::wstring& errorMessage) = 0;
    // The same two for the runtime's assets.
    virtual StatusCode OnRuntimeAssetsInstallProgress(std::int64_t downloaded, std::int64_t total) = 0;
    virtual void OnRuntimeAssetsInstallComplete(bool success, bool userDidCancel, const std::wstring& errorMessage) = 0;
    // The install window moved to another stage, with a text to show.
    virtual void OnInstallStageChanged(int stage, const std::wstring& text) = 0;
};
