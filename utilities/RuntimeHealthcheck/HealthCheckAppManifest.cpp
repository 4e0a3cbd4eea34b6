#include "RuntimeHealthcheck/HealthCheckAppManifest.h"

#include <ios>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/Guid.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TempFileImpl.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/UrlHelpers.h"

namespace {

Base::QelValue::Dict ManifestDocument(const Version& runtimeVersion, const GURL& startupAppUrl)
{
    Base::QelValue::Dict runtime;
    // A new GUID gives each document its own security realm, so two manifests for the same version
    // still differ.
    runtime.Set(L"arguments", L"--v=1 --security-realm=qel-hc-" + UTF8ToWide(GenerateGuid()));
    runtime.Set(L"version", runtimeVersion.ToString());
    Base::QelValue::Dict startupApp;
    startupApp.Set(L"autoShow", false);
    startupApp.Set(L"name", L"QEL Internal health check app V1");
    startupApp.Set(L"url", UTF8ToWide(startupAppUrl.spec()));
    startupApp.Set(L"uuid", L"ea5cc6fa-94f9-4a5c-915d-681a81eef64d");
    startupApp.Set(L"version", L"1.0.0.0");
    Base::QelValue::Dict document;
    document.Set(L"runtime", std::move(runtime));
    document.Set(L"startup_app", std::move(startupApp));
    return document;
}

}  // namespace

std::shared_ptr<HealthCheckAppManifest> HealthCheckAppManifest::Create()
{
    // The manifest and its temp file each own a file system through a unique_ptr, hence two
    // objects.
    return std::make_shared<HealthCheckAppManifest>(
        std::make_unique<FileSystem>(), std::make_unique<Base::TempFileImpl>(std::make_unique<FileSystem>()));
}

HealthCheckAppManifest::HealthCheckAppManifest(
    std::unique_ptr<IFileSystem> fs, std::unique_ptr<Base::TempFile> tempFile)
    : fs_(std::move(fs)), temp_file_(std::move(tempFile))
{
    QEL_ASSERT(fs_);
    QEL_ASSERT(temp_file_);
}

HealthCheckAppManifest::~HealthCheckAppManifest()
{
    // A destructor has no caller to report to, so an error is logged. The is_initialized check
    // skips the work when Shutdown already did it.
    if (temp_file_ && temp_file_->is_initialized()) {
        if (const util::VoidOrError removed = temp_file_->Shutdown(); removed.has_error()) {
            QEL_LOG(WARNING, "TEMP_FILE") << "Unable to remove temporary manifest: " << removed.get_error();
        }
    }
}

util::ValueOrError<GURL> HealthCheckAppManifest::WriteManifest(const Version& runtimeVersion, const GURL& startupAppUrl)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (const util::VoidOrError initialized = temp_file_->Initialize(); initialized.has_error()) {
        return util::MakeError("Temporary file initialization: " + initialized.get_error());
    }
    const Base::FilePath path = temp_file_->file_name();
    // The write below truncates, so without this check a file already at the reserved path would
    // lose its content.
    if (fs_->FileExists(path)) {
        return util::MakeError("File name already exists: '" + path.AsUTF8() + "'");
    }
    const std::wstring text = Base::WriteJson(ManifestDocument(runtimeVersion, startupAppUrl));
    if (!fs_->WriteFile(path, text, std::ios_base::out | std::ios_base::trunc)) {
        return util::MakeError("Unable to write temporary manifest: '" + path.AsUTF8() + "'");
    }
    return GURL(WideToUTF8(Utils::Network::FilePathToFileUrl(path.AsWString())));
}

util::VoidOrError HealthCheckAppManifest::Shutdown()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Covers both a manifest that was never written and a second Shutdown.
    if (!temp_file_->is_initialized()) {
        return util::Success();
    }
    return temp_file_->Shutdown();
}
