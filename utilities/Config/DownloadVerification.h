#pragma once

// Whether a downloaded program package must have its signature checked
// before it is run.

#include "Utils/MatchPattern/url/GURL.h"

class IMasterConfig;

// True unless verifyBinaryFetchedFromLocalhost is false and the package came
// from "localhost" or "127.0.0.1". Only the machine's registry can turn that
// setting off (see RegistryConfig), never a file the user can write.
bool ShouldVerifyDownloadedBinary(GURL url, const IMasterConfig* config);
