#pragma once

// Fetches one published build of the program: a zip holding "CorvaneQEL.app"
// at its top level, unpacked and checked in a private folder of the
// temporary directory. It changes nothing outside that folder.

#include <cstdint>

#include "Utils/Base/FilePath.h"
#include "Utils/Base/FixedVersion.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace Utils::Download {

// The numbers are fixed: the auto-update service logs and converts them.
enum class DownloadStatusCode : std::int32_t {
    Success = 0,
    FetchFailed = 1,
    ExtractFailed = 2,
    SignatureVerificationFailed = 3,
    VersionMismatch = 4,
    TempDirUnavailable = 5,
    UniqueNameFailed = 6,
};

// The path of the verified bundle, or why there is none.
using QELDownloadResult = util::ValueOrError<Base::FilePath, DownloadStatusCode>;

class QELDownloader {
public:
    virtual ~QELDownloader() = default;

    // Downloads, unpacks and checks the package at the URL, which must hold
    // the program at the version. Blocks until done.
    virtual QELDownloadResult DownloadQEL(const Base::FixedVersion& version, const GURL& url) const = 0;
};

}  // namespace Utils::Download
