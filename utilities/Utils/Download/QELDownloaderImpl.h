#pragma once

// The program's package downloader. Each download gets its own private
// folder (mode 0700) in the system temporary directory, "qel-update-<pid>-..."
// after the process, holding the archive "qel<random>.zip" and the working
// folder "qel<random>" it unpacks into.
// A failed download removes that folder; after a success it holds the
// returned bundle, and the caller removes the folder (the bundle path's
// grandparent) when it is done with it. The bundle's signature is checked
// unless ShouldVerifyDownloadedBinary exempts the URL and the URL lies below
// the configured assets URL: packages of other roots are always checked.

#include <vector>

#include "Utils/Download/QELDownloader.h"

class IMasterConfig;

namespace Utils::Download {

class QELDownloaderImpl : public QELDownloader {
public:
    // The configuration outlives the downloader.
    explicit QELDownloaderImpl(const IMasterConfig* masterConfig);

    QELDownloadResult DownloadQEL(const Base::FixedVersion& version, const GURL& url) const override;

    // The private folders of downloads whose process ended without removing
    // them (killed during an update).
    static std::vector<Base::FilePath> InterruptedDownloads();

    // Downloads the URL into the archive file.
    bool FetchZipFile(const GURL& url, const Base::FilePath& archive) const;
    // Unpacks the archive into the folder, then deletes the archive.
    bool ExtractZipFile(const Base::FilePath& archive, const Base::FilePath& folder) const;
    // Whether the bundle's CFBundleVersion is the version.
    bool VerifyQELVersion(const Base::FilePath& bundle, const Base::FixedVersion& version) const;

private:
    // The steps after the paths are chosen; Success when the bundle passed.
    DownloadStatusCode FetchAndCheck(const Base::FixedVersion& version, const GURL& url, const Base::FilePath& archive,
        const Base::FilePath& workingFolder, const Base::FilePath& bundle) const;

    const IMasterConfig* m_masterConfig;
};

}  // namespace Utils::Download
