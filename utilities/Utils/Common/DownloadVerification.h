#pragma once

// Whether a downloaded program package must have its signature checked
// before it is run.

#include "Utils/MatchPattern/url/GURL.h"

class IMasterConfig;

// True unless verifyBinaryFetchedFromLocalhost is false and the package came
// from "localhost" or "127.0.0.1". Only test builds honour that setting:
// it lies in the user's own registry file, which any process of the user can
// write, so release builds check every package.
bool ShouldVerifyDownloadedBinary(GURL url, const IMasterConfig* config);
