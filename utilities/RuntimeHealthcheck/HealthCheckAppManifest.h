#pragma once

// The temporary app manifest of a runtime health check: a fixed document
// naming the runtime version under test, with a new security realm each
// time, written to a name of its own inside a private temporary folder and
// loaded through its file:// URL. The file exists until Shutdown or the
// object's destruction removes it. Logic thread only; always held shared.

#include <memory>

#include "Utils/Application/Version.h"
#include "Utils/Base/TempFile.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/FileSystem/IFileSystem.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Threading/LogicThreadChecker.h"

class HealthCheckAppManifest {
public:
    static std::shared_ptr<HealthCheckAppManifest> Create();

    // Both must be present (asserted).
    HealthCheckAppManifest(std::unique_ptr<IFileSystem> fs, std::unique_ptr<Base::TempFile> tempFile);
    // Removes the file when still there, logging a failure.
    ~HealthCheckAppManifest();

    HealthCheckAppManifest(const HealthCheckAppManifest&) = delete;
    HealthCheckAppManifest& operator=(const HealthCheckAppManifest&) = delete;

    // Writes the manifest of the runtime version with the startup app's URL
    // and answers the file's URL. Once per object: the name is reserved once,
    // and a failure after that still leaves it for Shutdown to remove.
    util::ValueOrError<GURL> WriteManifest(const Version& runtimeVersion, const GURL& startupAppUrl);
    // Removes the file; success when nothing was written.
    util::VoidOrError Shutdown();

private:
    std::unique_ptr<IFileSystem> fs_;
    std::unique_ptr<Base::TempFile> temp_file_;
    // Bound to the logic thread, which makes it; the public methods check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};
