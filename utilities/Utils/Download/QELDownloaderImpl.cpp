/*
 * Fetches a package into a private folder, unpacks it and hands out the bundle only after its
 * signature, unless exempt, and its version have passed. DownloadQEL chooses the paths and does
 * the cleanup, while FetchAndCheck runs the steps in order and stops at the first failure, whose
 * status becomes the result. The steps are joined only by those paths: each works on the files the
 * one before left on disk. InterruptedDownloads stands apart from this and looks for the folders
 * of processes that ended midway.
 */
#include "Utils/Download/QELDownloaderImpl.h"

#include <memory>
#include <string>

#include "Config/DownloadVerification.h"
#include "Config/IMasterConfig.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Compression/Compression.h"
#include "Utils/FileSystem/ProcessFolders.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/HttpRequest.h"
#include "Utils/Network/LoggedUrl.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Security/VerifyAppSignature.h"
#include "platform/Http/HttpTransport.h"
#include "platform/Process/TestKillPoint.h"

namespace Utils::Download {

namespace {

constexpr int kRequestTimeout = 10;

// The transport's bound on a download to a file is chosen for what a package
// may unpack to: a package within it can reach that bound.
static_assert(Platform::HttpTransport::kMaxDownloadBytes > Utils::Compression::kMaxPackageSize);
// Serves both to name new folders and to find abandoned ones. Changing it hides from
// InterruptedDownloads the folders left under the earlier prefix.
constexpr char kPrivateFolderPrefix[] = "qel-update-";

// The localhost exemption serves the configured release endpoint only: the
// self-update also fetches from fallback roots that app manifests name.
bool ShouldVerifyPackage(const GURL& url, const IMasterConfig* config)
{
    if (ShouldVerifyDownloadedBinary(url, config))
        return true;
    // Going through GURL brings the configured root to the same normal form as url.spec(), which
    // the text comparison below needs. A root that gives no URL exempts nothing.
    std::string root = GURL(base::StringPiece16(config->GetAssetsUrl())).spec();
    if (root.empty())
        return true;
    // Without the closing slash, a root ending in "/qel" would also cover a URL under "/qel-old/".
    if (!root.ends_with('/'))
        root += '/';
    return !url.spec().starts_with(root);
}

}  // namespace

QELDownloaderImpl::QELDownloaderImpl(const IMasterConfig* masterConfig) : m_masterConfig(masterConfig) { }

QELDownloadResult QELDownloaderImpl::DownloadQEL(const Base::FixedVersion& version, const GURL& url) const
{
    const util::ValueOrError<Base::FilePath> tempDir = Base::GetTempDir();
    if (tempDir.has_error())
        return util::MakeError(DownloadStatusCode::TempDirUnavailable);
    // A new private folder (0700) with a random name inside it: nothing
    // unpacked there can be replaced by another user before it is checked.
    Base::FilePath uniqueName;
    if (!Base::CreateTemporaryFileNameIn(
            tempDir.get_value(), &uniqueName, Base::ProcessFolderPrefix(kPrivateFolderPrefix)))
        return util::MakeError(DownloadStatusCode::UniqueNameFailed);

    const Base::FilePath privateFolder = uniqueName.DirName();
    // For a random name X this gives the folder qelX and, beside it, the archive qelX.zip. Neither
    // lies inside the other, and both go when the private folder is removed.
    const Base::FilePath workingFolder = privateFolder.Append("qel" + uniqueName.BaseName().value());
    const Base::FilePath archive(workingFolder.value() + ".zip");
    const Base::FilePath bundle = workingFolder.Append(Paths::GetQelBundleFileName());

    const DownloadStatusCode status = FetchAndCheck(version, url, archive, workingFolder, bundle);
    if (status != DownloadStatusCode::Success) {
        // Failures of all the steps meet here, so the steps need no cleanup of their own. A
        // removal that fails is only logged; the caller still gets the status of the step that
        // failed.
        const util::VoidOrError removed = Base::RemoveWorkingFolder(privateFolder);
        if (removed.has_error()) {
            QEL_LOG(ERROR, "DOWNLOAD") << "Failed to remove the temporary directory '" << privateFolder
                                       << "': " << removed.get_error();
        }
        return util::MakeError(status);
    }
    return bundle;
}

DownloadStatusCode QELDownloaderImpl::FetchAndCheck(const Base::FixedVersion& version, const GURL& url,
    const Base::FilePath& archive, const Base::FilePath& workingFolder, const Base::FilePath& bundle) const
{
    if (!FetchZipFile(url, archive))
        return DownloadStatusCode::FetchFailed;
    Platform::KillIfTestAsksAfter("fetched");
    if (!ExtractZipFile(archive, workingFolder))
        return DownloadStatusCode::ExtractFailed;
    Platform::KillIfTestAsksAfter("unpacked");
    // The bundle has to sit at the top level of the package. One lying a folder deeper is reported
    // as an extraction failure, although the archive itself unpacked.
    if (!Base::PathExists(bundle)) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to find the QEL in extracted folder.";
        return DownloadStatusCode::ExtractFailed;
    }
    // The version is read from the bundle's own files, so the signature is checked first: a
    // changed bundle is refused before its version is looked at.
    if (ShouldVerifyPackage(url, m_masterConfig)) {
        const util::VoidOrError signature = Security::VerifyAppSignature(bundle);
        if (signature.has_error()) {
            QEL_LOG(ERROR, "DOWNLOAD") << "Signature verification failed: " << signature.get_error();
            return DownloadStatusCode::SignatureVerificationFailed;
        }
    } else {
        QEL_LOG(INFO, "DOWNLOAD") << "Signature verification of fetched QEL was not performed";
    }
    // Runs for exempt packages too, so skipping the signature does not skip the version.
    if (!VerifyQELVersion(bundle, version))
        return DownloadStatusCode::VersionMismatch;
    Platform::KillIfTestAsksAfter("verified");
    return DownloadStatusCode::Success;
}

std::vector<Base::FilePath> QELDownloaderImpl::InterruptedDownloads()
{
    const util::ValueOrError<Base::FilePath> tempDir = Base::GetTempDir();
    // Without a temporary directory there is nowhere to look, which gives the same answer as
    // finding no leftovers.
    if (tempDir.has_error())
        return {};
    return Base::FoldersOfEndedProcesses(tempDir.get_value(), kPrivateFolderPrefix);
}

bool QELDownloaderImpl::FetchZipFile(const GURL& url, const Base::FilePath& archive) const
{
    std::unique_ptr<Utils::Network::HttpRequest> request = Utils::Network::CreateHttpRequest();
    request->SetTimeout(kRequestTimeout);
    if (!request->Get(UTF8ToWide(url.spec()), archive)) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to fetch the zip file " << Utils::Network::UrlForLog(url);
        return false;
    }
    // Success of the request is not enough: the next step opens the archive by its path, so the
    // file must be there.
    if (!Base::PathExists(archive)) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to download newer QEL file.";
        return false;
    }
    return true;
}

bool QELDownloaderImpl::ExtractZipFile(const Base::FilePath& archive, const Base::FilePath& folder) const
{
    if (!Utils::Compression::IsZip(archive)) {
        QEL_LOG(ERROR, "DOWNLOAD") << "The downloaded QEL file is not a zip file.";
        return false;
    }
    // The rules name no top-level folder, so entries beside the bundle are unpacked as well; the
    // limits on size and number of entries still hold.
    if (!Utils::Compression::ExtractZip(archive, folder, Utils::Compression::PackageRules())) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to extract the QEL zip file.";
        return false;
    }
    // The archive is no longer needed once unpacked. If it cannot be deleted the download still
    // succeeds, and the archive stays in the private folder until that is removed.
    const util::VoidOrError deleted = Base::DeletePathRecursively(archive);
    if (deleted.has_error()) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to delete zip file '" << archive << "'. Error: " << deleted.get_error();
    }
    return true;
}

bool QELDownloaderImpl::VerifyQELVersion(const Base::FilePath& bundle, const Base::FixedVersion& version) const
{
    Version fileVersion;
    if (!fileVersion.GetFileVersion(bundle)) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Failed to get the file version of the downloaded new QEL.";
        return false;
    }
    const util::ValueOrError<Base::FixedVersion> bundleVersion = Base::FixedVersion::FromVersion(fileVersion);
    if (bundleVersion.has_error()) {
        QEL_LOG(ERROR, "DOWNLOAD") << "Downloaded QEL contains invalid version";
        return false;
    }
    if (bundleVersion.get_value() != version) {
        QEL_LOG(ERROR, "DOWNLOAD") << "The version of the downloaded QEL: " << bundleVersion.get_value().ToString()
                                   << " does not match what we were trying to download: " << version.ToString();
        return false;
    }
    return true;
}

}  // namespace Utils::Download
