#pragma once

#include <memory>
#include <string>

#include "App/AppManifest.h"
#include "Utils/Base/QelValue.h"

namespace App {

class AppManifestImpl : public AppManifest {
public:
    // Null, with an ERROR record, when the text is no JSON dictionary.
    // secureSource: the text came over the manifest loader's secure connection.
    static std::unique_ptr<AppManifest> FromJSONString(const std::wstring& json, bool secureSource);
    // Over a document parsed already: the object keeps a copy of the
    // top-level keys its questions read, never the rest of the document.
    static std::unique_ptr<AppManifest> FromDict(const Base::QelValue::Dict& manifest, bool secureSource);

    std::vector<GURL> GetFallbackManifestURLs() const override;
    std::vector<std::unique_ptr<const TrustedApp::TrustedAppConfig>> GetTrustedAppConfigs() const override;
    util::ValueOrError<std::wstring> GetUuid() const override;
    util::ValueOrError<GURL> GetStandaloneAppUrl() const override;
    util::ValueOrError<std::wstring> GetStandaloneAppUrlText() const override;
    util::ValueOrError<std::wstring> GetName() const override;

private:
    AppManifestImpl(Base::QelValue::Dict manifest, bool secureSource);

    util::ValueOrError<std::wstring> GetStartSectionText(const std::wstring& key) const;

    // "fallbackManifests", "trustedAppConfigs", "platform" and "startup_app",
    // where the manifest has them.
    const Base::QelValue::Dict m_manifest;
    const bool m_secureSource;
};

}  // namespace App
