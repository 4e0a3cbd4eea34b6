/*
 * Turns a signed block into configurations that answer feature lookups by manifest URL. Create
 * works from the outside in: it has the signature over the encoded value checked, decodes that
 * same text, then walks the list and checks each entry's certificate, sources and features. The
 * helpers for the signature, certificate and decoding return errors that Create logs, while
 * ReadFeatures logs for itself and leaves a slot null. Later, each getter asks IsTrusted before it
 * hands out its feature.
 */
#include "TrustedApp/TrustedAppConfigImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/MakerGroupHost.h"
#include "Utils/Log/QelLog.h"

#include <optional>
#include <set>
#include <stdexcept>

namespace TrustedApp {
namespace {

constexpr const char* kCategory = "TRUSTED_APP";

using Configs = std::vector<std::unique_ptr<const TrustedAppConfig>>;

// Text of the block for the checks that take UTF-8; text that has no UTF-8
// form (a lone surrogate) is an error.
util::ValueOrError<std::string> ToUtf8(const std::wstring& text)
{
    if (!base::IsWideStringValid(text)) {
        return util::MakeError("text that has no UTF-8 form");
    }
    return WideToUTF8(text);
}

util::ValueOrError<Base::QelValue> ReadDecodedValue(const std::string& base64)
{
    const std::string decoded = Base64Decode(base64);
    // Bytes that are not UTF-8, such as a lone 0xE9 inside a string, are refused here, before the
    // conversion to wide text and the JSON parser see them.
    if (!base::IsStringUTF8AllowingNoncharacters(decoded)) {
        return util::MakeError("the decoded value is not UTF-8 text");
    }
    return Base::ParseJson(UTF8ToWide(decoded));
}

// The value's UTF-8 text once the signature over it has passed.
util::ValueOrError<std::string> VerifyBlockSignature(const std::wstring& value, const std::wstring& signature,
    const TrustedAppConfigImpl::VerifySignatureCallback& verifySignature)
{
    // Both texts are converted before either result is looked at; when both fail, the error of the
    // value is the one reported.
    util::ValueOrError<std::string> valueText = ToUtf8(value);
    const util::ValueOrError<std::string> signatureText = ToUtf8(signature);
    if (valueText.has_error() || signatureText.has_error()) {
        return util::MakeError(valueText.has_error() ? valueText.get_error() : signatureText.get_error());
    }
    const util::VoidOrError verified =
        verifySignature(Base::Base64String(valueText.get_value()), Base::Base64String(signatureText.get_value()));
    if (verified.has_error()) {
        return util::MakeError(verified.get_error());
    }
    // Returning the text that was checked lets the caller decode exactly what the signature
    // covers, instead of converting the value a second time.
    return valueText;
}

util::VoidOrError VerifyCustomerCertificate(
    const std::wstring& certificate, const TrustedAppConfigImpl::VerifyCertificateCallback& verifyCertificate)
{
    util::ValueOrError<std::string> text = ToUtf8(certificate);
    if (text.has_error()) {
        return util::MakeError(text.get_error());
    }
    // The subject rule is only handed over here. The callback has to apply it to the certificate's
    // subject; one that ignored it would let a certificate for any host through.
    return verifyCertificate(Base::Base64String(text.get_value()), HasMakerGroupHostSuffix);
}

// One slot for each known feature name. A slot stays null when its feature is absent, disabled or
// rejected, and the matching getter then answers null even for a trusted URL.
struct FeatureSlots {
    std::unique_ptr<AllowedApis> allowedApis;
    std::unique_ptr<Codecs> codecs;
    std::unique_ptr<ExtensionServers> extensionServers;
};

FeatureSlots ReadFeatures(const Base::QelValue::List& features,
    const TrustedAppConfigImpl::CreateAllowedApisCallback& createAllowedApis,
    const TrustedAppConfigImpl::CreateCodecsCallback& createCodecs,
    const TrustedAppConfigImpl::CreateExtensionServersCallback& createExtensionServers)
{
    FeatureSlots slots;
    std::set<std::wstring> seen;
    for (const Base::QelValue& element : features) {
        const Base::QelValue::Dict* feature = element.GetIfDict();
        if (feature == nullptr) {
            QEL_LOG(WARNING, kCategory) << "Feature is not a dict: '" << element << "'";
            continue;
        }
        const std::wstring* name = feature->FindString(L"name");
        if (name == nullptr) {
            QEL_LOG(WARNING, kCategory) << "Feature without name.";
            continue;
        }
        // The name is recorded before "enabled" is read, so a disabled first entry also shuts out
        // later ones: "allowedAPIs" disabled and then enabled leaves the slot null. With the two
        // checks swapped, the second entry would grant the feature.
        if (!seen.insert(*name).second) {
            QEL_LOG(WARNING, kCategory) << "Feature: '" << *name
                                        << "' is defined more than once, but only first entry will be used for "
                                           "given trustedSources.";
            continue;
        }
        // A missing or non-boolean "enabled" does not equal true either, so a feature has to be
        // switched on explicitly; the string "true" counts as disabled.
        if (feature->FindBool(L"enabled") != std::optional<bool>(true)) {
            QEL_LOG(WARNING, kCategory) << "Disabled feature: '" << *name << "'.";
            continue;
        }
        // Names are compared exactly, so "AllowedAPIs" is an unknown feature. A factory may return
        // null for parameters it rejects; that is not logged again here, and the slot simply stays
        // null.
        if (*name == L"allowedAPIs") {
            slots.allowedApis = createAllowedApis(*feature);
        } else if (*name == L"licenses") {
            slots.codecs = createCodecs(*feature);
        } else if (*name == L"extensionServerURLs") {
            slots.extensionServers = createExtensionServers(*feature);
        } else {
            QEL_LOG(WARNING, kCategory) << "Unknown feature: '" << *name << "'.";
        }
    }
    return slots;
}

}  // namespace

TrustedAppConfigImpl::TrustedAppConfigImpl(std::unique_ptr<const AllowedApis> allowedApis,
    std::unique_ptr<const Codecs> codecs, std::unique_ptr<const ExtensionServers> extensionServers,
    std::unique_ptr<const TrustedSourceValidator> trustedSourceValidator)
    : trustedSourceValidator_(std::move(trustedSourceValidator)),
      allowedApis_(std::move(allowedApis)),
      codecs_(std::move(codecs)),
      extensionServers_(std::move(extensionServers))
{
    // Tests the member because the parameter has already been moved from. IsTrusted still handles
    // null, as construction can go on after the report.
    QEL_ASSERT(trustedSourceValidator_);
}

Configs TrustedAppConfigImpl::Create(const Base::QelValue::Dict& block, const VerifySignatureCallback& verifySignature,
    const VerifyCertificateCallback& verifyCertificate,
    const CreateTrustedSourceValidatorCallback& createTrustedSourceValidator,
    const CreateAllowedApisCallback& createAllowedApis, const CreateCodecsCallback& createCodecs,
    const CreateExtensionServersCallback& createExtensionServers)
{
    const Base::QelValue::Dict* signature = block.FindDict(L"signature");
    if (signature == nullptr) {
        QEL_LOG(WARNING, kCategory) << "Missing config signature";
        return {};
    }
    const std::wstring* macSignature = signature->FindString(L"mac");
    if (macSignature == nullptr) {
        QEL_LOG(WARNING, kCategory) << "Missing config platform signature value";
        return {};
    }
    const std::wstring* value = block.FindString(L"value");
    if (value == nullptr) {
        QEL_LOG(WARNING, kCategory) << "Missing config value";
        return {};
    }
    const util::ValueOrError<std::string> signedValue = VerifyBlockSignature(*value, *macSignature, verifySignature);
    if (signedValue.has_error()) {
        QEL_LOG(WARNING, kCategory) << "Signature validation failed with error: '" << signedValue.get_error() << "'.";
        return {};
    }
    const util::ValueOrError<Base::QelValue> decoded = ReadDecodedValue(signedValue.get_value());
    if (decoded.has_error()) {
        QEL_LOG(WARNING, kCategory) << "Failed to read decoded config value with error: '" << decoded.get_error()
                                    << "'.";
        return {};
    }
    // The list and all pointers taken from it in the loop point into `decoded`, which therefore
    // has to live until the loop is done.
    const Base::QelValue::List* configs = decoded.get_value().GetIfList();
    if (configs == nullptr) {
        QEL_LOG(WARNING, kCategory) << "Config value is not a list.";
        return {};
    }

    Configs result;
    for (const Base::QelValue& element : *configs) {
        const Base::QelValue::Dict* config = element.GetIfDict();
        if (config == nullptr) {
            QEL_LOG(WARNING, kCategory) << "Config is not a dict: '" << element << "'";
            continue;
        }
        const std::wstring* certificate = config->FindString(L"certificate");
        if (certificate == nullptr) {
            QEL_LOG(WARNING, kCategory) << "Missing customer certificate";
            continue;
        }
        const util::VoidOrError certificateResult = VerifyCustomerCertificate(*certificate, verifyCertificate);
        if (certificateResult.has_error()) {
            QEL_LOG(WARNING, kCategory) << "Customer certificate validation failed with error: '"
                                        << certificateResult.get_error() << "'.";
            continue;
        }
        // Only the type is checked here; an empty list goes on to the validator factory, which
        // decides whether to accept it.
        const Base::QelValue::List* sources = config->FindList(L"trustedSources");
        if (sources == nullptr) {
            QEL_LOG(WARNING, kCategory) << "Failed to get trusted sources.";
            continue;
        }
        std::unique_ptr<TrustedSourceValidator> validator = createTrustedSourceValidator(*sources);
        if (!validator) {
            QEL_LOG(WARNING, kCategory) << "Invalid trusted sources.";
            continue;
        }
        const Base::QelValue::List* features = config->FindList(L"features");
        // Only an empty list is refused. A list whose features are all dropped by ReadFeatures
        // still yields a configuration, one whose getters answer null for every URL.
        if (features == nullptr || features->empty()) {
            QEL_LOG(WARNING, kCategory) << "Features not defined.";
            continue;
        }
        FeatureSlots slots = ReadFeatures(*features, createAllowedApis, createCodecs, createExtensionServers);
        result.push_back(std::make_unique<TrustedAppConfigImpl>(std::move(slots.allowedApis), std::move(slots.codecs),
            std::move(slots.extensionServers), std::move(validator)));
    }
    return result;
}

const AllowedApis* TrustedAppConfigImpl::GetAllowedApis(const GURL& url) const
{
    // Null has two causes: an untrusted URL, which IsTrusted logs, or an empty slot behind a
    // trusted URL, which is silent.
    return IsTrusted(url) ? allowedApis_.get() : nullptr;
}

const Codecs* TrustedAppConfigImpl::GetCodecs(const GURL& url) const
{
    return IsTrusted(url) ? codecs_.get() : nullptr;
}

const ExtensionServers* TrustedAppConfigImpl::GetExtensionServers(const GURL& url) const
{
    return IsTrusted(url) ? extensionServers_.get() : nullptr;
}

// Runs anew for each lookup and remembers nothing, so asking all three getters about one untrusted
// URL logs three warnings.
bool TrustedAppConfigImpl::IsTrusted(const GURL& url) const
{
    // A missing validator falls through to the same warning and false, so a configuration built
    // without one grants nothing.
    if (trustedSourceValidator_ && trustedSourceValidator_->IsTrusted(url)) {
        return true;
    }
    QEL_LOG(WARNING, kCategory) << "Application manifest URL did not satisfy trust requirements.";
    return false;
}

}  // namespace TrustedApp
