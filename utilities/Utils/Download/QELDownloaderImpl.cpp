#include "Utils/Download/QELDownloaderImpl.h"

#include "Utils/Log/QelLog.h"

namespace Utils::Download {

QELDownloaderImpl::QELDownloaderImpl(const IMasterConfig* masterConfig) : m_masterConfig(masterConfig) { }

QELDownloadResult QELDownloaderImpl::DownloadQEL(const Base::FixedVersion&, const GURL&) const
{
    Log::NotAvailable("Utils::Download::QELDownloaderImpl::DownloadQEL");
    return util::MakeError(DownloadStatusCode::FetchFailed);
}

bool QELDownloaderImpl::FetchZipFile(const GURL&, const Base::FilePath&) const
{
    return false;
}

bool QELDownloaderImpl::ExtractZipFile(const Base::FilePath&, const Base::FilePath&) const
{
    return false;
}

bool QELDownloaderImpl::VerifyQELVersion(const Base::FilePath&, const Base::FixedVersion&) const
{
    return false;
}

}  // namespace Utils::Download
