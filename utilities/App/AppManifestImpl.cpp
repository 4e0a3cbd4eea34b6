/*
 * Parses manifest text, keeps a copy of four top-level entries and answers each question from that
 * copy. Text goes through FromJSONString to FromDict, which also serves callers that hold a parsed
 * document. The object is constant once built, so the getters search the copy again on each call
 * and cache nothing. Whether the source was secure is fixed at creation and decides if trusted-app
 * configurations are built at all.
 */
#include "App/AppManifestImpl.h"

#include "TrustedApp/AllowedApis.h"
#include "TrustedApp/Codecs.h"
#include "TrustedApp/ExtensionServers.h"
#include "TrustedApp/TrustedAppConfigImpl.h"
#include "TrustedApp/TrustedSourceValidatorImpl.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Security/CodeSignatureChecks.h"

namespace App {

std::unique_ptr<AppManifest> AppManifestImpl::FromJSONString(const std::wstring& json, bool secureSource)
{
    util::ValueOrError<Base::QelValue> value = Base::ParseJson(json);
    if (value.has_error()) {
        QEL_LOG(ERROR, "MANIFEST") << "Failed to read manifest JSON: " << value.get_error();
        return nullptr;
    }
    // This points into the parsed value, which dies with this function; FromDict copies what it
    // needs, so the result does not depend on it.
    Base::QelValue::Dict* manifest = value.get_value().GetIfDict();
    if (manifest == nullptr) {
        QEL_LOG(ERROR, "MANIFEST") << "Manifest JSON is not a dictionary but a "
                                   << Base::QelValue::GetTypeName(value.get_value().type());
        return nullptr;
    }
    return FromDict(*manifest, secureSource);
}

std::unique_ptr<AppManifest> AppManifestImpl::FromDict(const Base::QelValue::Dict& manifest, bool secureSource)
{
    Base::QelValue::Dict kept;
    // A getter that reads another top-level key needs that key in this list, or it will find
    // nothing even when the manifest has it. Values are copied whatever their type; the getters
    // check the type when they read.
    for (const wchar_t* key : {L"fallbackManifests", L"trustedAppConfigs", L"platform", L"startup_app"}) {
        if (const Base::QelValue* value = manifest.Find(key)) {
            kept.Set(key, *value);
        }
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<AppManifest>(new AppManifestImpl(std::move(kept), secureSource));
}

AppManifestImpl::AppManifestImpl(Base::QelValue::Dict manifest, bool secureSource)
    : m_manifest(std::move(manifest)), m_secureSource(secureSource)
{
}

std::vector<GURL> AppManifestImpl::GetFallbackManifestURLs() const
{
    std::vector<GURL> urls;
    const Base::QelValue::List* entries = m_manifest.FindList(L"fallbackManifests");
    if (entries == nullptr) {
        return urls;
    }
    for (const Base::QelValue& entry : *entries) {
        const Base::QelValue::Dict* dict = entry.GetIfDict();
        if (dict == nullptr) {
            QEL_LOG(WARNING, "MANIFEST") << "Skipping item in `fallbackManifests' as it's not a dictionary";
            continue;
        }
        const std::wstring* text = dict->FindString(L"manifest");
        if (text == nullptr) {
            QEL_LOG(WARNING, "GENERAL") << "Fallback manifest URL is missing or not a string";
            continue;
        }
        GURL url{base::StringPiece16(*text)};
        if (!url.is_valid()) {
            QEL_LOG(WARNING, "GENERAL") << "Fallback manifest URL is not valid: '" << *text << "'";
            continue;
        }
        urls.push_back(std::move(url));
    }
    return urls;
}

std::vector<std::unique_ptr<const TrustedApp::TrustedAppConfig>> AppManifestImpl::GetTrustedAppConfigs() const
{
    // Tested before the block is looked up, so an insecure manifest logs this record on each call,
    // even when it has no trusted-app block.
    if (!m_secureSource) {
        QEL_LOG(INFO, "TRUSTED_APP") << "Cannot use 'trustedAppConfig' for application loaded from insecure source.";
        return {};
    }
    const Base::QelValue::Dict* block = m_manifest.FindDict(L"trustedAppConfigs");
    if (block == nullptr) {
        return {};
    }
    // The checks and the factories for the parts of a configuration are passed in as functions, so
    // this is the place that binds them to the real implementations.
    return TrustedApp::TrustedAppConfigImpl::Create(
        *block, VerifySignature, VerifyCertificate,
        [](const Base::QelValue::List& sources) {
            return std::make_unique<TrustedApp::TrustedSourceValidatorImpl>(sources);
        },
        TrustedApp::AllowedApisImpl::Create, TrustedApp::CodecsImpl::Create, TrustedApp::ExtensionServersImpl::Create);
}

util::ValueOrError<std::wstring> AppManifestImpl::GetUuid() const
{
    return GetStartSectionText(L"uuid");
}

util::ValueOrError<GURL> AppManifestImpl::GetStandaloneAppUrl() const
{
    util::ValueOrError<std::wstring> text = GetStandaloneAppUrlText();
    if (text.has_error()) {
        return util::MakeError(text.get_error());
    }
    // Only a missing text is an error here. Text that does not parse still comes back as a value,
    // so callers have to test is_valid() themselves.
    return GURL{base::StringPiece16(text.get_value())};
}

util::ValueOrError<std::wstring> AppManifestImpl::GetStandaloneAppUrlText() const
{
    return GetStartSectionText(L"standaloneAppUrl");
}

util::ValueOrError<std::wstring> AppManifestImpl::GetName() const
{
    return GetStartSectionText(L"name");
}

util::ValueOrError<std::wstring> AppManifestImpl::GetStartSectionText(const std::wstring& key) const
{
    // The section is chosen once, before the key is looked up. A "platform" dictionary without
    // "uuid" therefore gives an error even if "startup_app" has one, while a "platform" that is
    // not a dictionary is passed over.
    const Base::QelValue::Dict* section = m_manifest.FindDict(L"platform");
    if (section == nullptr) {
        section = m_manifest.FindDict(L"startup_app");
    }
    if (section == nullptr) {
        return util::MakeError("Neither manifest nor startup_app found in manifest");
    }
    const std::wstring* text = section->FindString(key);
    if (text == nullptr) {
        return util::MakeError("'" + WideToUTF8(key) + "' is not present in platform/startup_app");
    }
    return *text;
}

}  // namespace App
