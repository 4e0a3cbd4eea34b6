#pragma once

// A read-only view of one app manifest for the questions asked of the raw
// document outside the app configuration: its fallback manifest URLs, its
// trusted-app configurations and three texts of its start section (one also
// as a URL). Trusted-app configurations are handed out only for a manifest
// that came over a secure connection.

#include <memory>
#include <string>
#include <vector>

#include "TrustedApp/TrustedAppConfig.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace App {

class AppManifest {
public:
    virtual ~AppManifest() = default;

    // The valid URLs of "fallbackManifests", in order; bad entries are
    // skipped with a warning.
    virtual std::vector<GURL> GetFallbackManifestURLs() const = 0;
    // The configurations of "trustedAppConfigs" that pass their signature,
    // certificate and content checks; none for a manifest from an insecure
    // source. Built afresh on every call.
    virtual std::vector<std::unique_ptr<const TrustedApp::TrustedAppConfig>> GetTrustedAppConfigs() const = 0;
    // Texts of the start section: "platform", else "startup_app".
    virtual util::ValueOrError<std::wstring> GetUuid() const = 0;
    // The URL parsed from the text, valid or not.
    virtual util::ValueOrError<GURL> GetStandaloneAppUrl() const = 0;
    // That text as the manifest gives it.
    virtual util::ValueOrError<std::wstring> GetStandaloneAppUrlText() const = 0;
    virtual util::ValueOrError<std::wstring> GetName() const = 0;
};

}  // namespace App
