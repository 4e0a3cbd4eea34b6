#pragma once

// Trusted-app configurations from an app manifest's signed
// "trustedAppConfigs" block. Create checks, in order, the block's signature
// over its "value" (nothing is decoded before it passed), the decoded JSON
// list, and each configuration's customer certificate, trusted sources and
// features. A failure of the block gives no configurations; a failure of one
// configuration drops only that one; a rejected feature drops only that
// feature. Every rejection is one warning ("TRUSTED_APP"); nothing throws.
// The checks and factories are the caller's callbacks, all of which must be
// set.

#include "TrustedApp/TrustedAppConfig.h"
#include "TrustedApp/TrustedSourceValidator.h"
#include "Utils/Base/Base64String.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TrustedApp {

class TrustedAppConfigImpl : public TrustedAppConfig {
public:
    using VerifySignatureCallback =
        std::function<util::VoidOrError(const Base::Base64String& content, const Base::Base64String& signature)>;
    using VerifyCertificateCallback = std::function<util::VoidOrError(
        const Base::Base64String& certificate, const std::function<bool(const std::string&)>& isExpectedSubject)>;
    using CreateTrustedSourceValidatorCallback =
        std::function<std::unique_ptr<TrustedSourceValidator>(const Base::QelValue::List& sources)>;
    using CreateAllowedApisCallback = std::function<std::unique_ptr<AllowedApis>(const Base::QelValue::Dict&)>;
    using CreateCodecsCallback = std::function<std::unique_ptr<Codecs>(const Base::QelValue::Dict&)>;
    using CreateExtensionServersCallback =
        std::function<std::unique_ptr<ExtensionServers>(const Base::QelValue::Dict&)>;

    // A null validator is reported as an assertion; such a configuration
    // trusts no URL.
    TrustedAppConfigImpl(std::unique_ptr<const AllowedApis> allowedApis, std::unique_ptr<const Codecs> codecs,
        std::unique_ptr<const ExtensionServers> extensionServers,
        std::unique_ptr<const TrustedSourceValidator> trustedSourceValidator);

    // The configurations that passed every check, in the order of the
    // decoded list. Customer certificates must name a host of the maker
    // group (HasMakerGroupHostSuffix).
    static std::vector<std::unique_ptr<const TrustedAppConfig>> Create(const Base::QelValue::Dict& block,
        const VerifySignatureCallback& verifySignature, const VerifyCertificateCallback& verifyCertificate,
        const CreateTrustedSourceValidatorCallback& createTrustedSourceValidator,
        const CreateAllowedApisCallback& createAllowedApis, const CreateCodecsCallback& createCodecs,
        const CreateExtensionServersCallback& createExtensionServers);

    const AllowedApis* GetAllowedApis(const GURL& url) const override;
    const Codecs* GetCodecs(const GURL& url) const override;
    const ExtensionServers* GetExtensionServers(const GURL& url) const override;

private:
    bool IsTrusted(const GURL& url) const;

    const std::unique_ptr<const TrustedSourceValidator> trustedSourceValidator_;
    const std::unique_ptr<const AllowedApis> allowedApis_;
    const std::unique_ptr<const Codecs> codecs_;
    const std::unique_ptr<const ExtensionServers> extensionServers_;
};

}  // namespace TrustedApp
