#pragma once

// Fetches the text of an app manifest from its URL and tells which connection
// delivered it. An HTTPS manifest is first asked for with every relaxation of
// the security rules switched off; only a refusal that the ordinary rules
// would have let through (or a failure to tighten the rules) leads to a
// second, ordinary request. A plain HTTP manifest gets the ordinary request
// alone; a file:// manifest is read from disk. Never throws.

#include <string>

#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace App {

class AppManifestLoader {
public:
    // How the manifest text arrived.
    enum Connection { Secure = 1, Insecure = 2 };

    struct Data {
        // The body exactly as received (normally UTF-8 JSON, decoded).
        std::wstring content;
        int connection = Insecure;
    };

    virtual ~AppManifestLoader() = default;

    virtual util::ValueOrError<Data> Load(const GURL& url) = 0;
};

}  // namespace App
