#include "platform/CodeSigning/StaticCode.h"

#include "platform/CodeSigning/ChainVerifier.h"
#include "platform/CodeSigning/CodeResources.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"

namespace Platform::CodeSigning {

namespace {

util::ValueOrError<Ssl::Cms> ParseSignature(const std::string& der)
{
    // The whole file is the one structure: bytes after it are refused, not
    // carried along unread.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = bytes;
    Ssl::Cms cms(d2i_CMS_ContentInfo(nullptr, &end, static_cast<long>(der.size())));
    if (!cms || end != bytes + der.size()) {
        ERR_clear_error();
        return util::MakeError("the signature is not a DER CMS structure");
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
        return util::MakeError("the signature is not a detached CMS SignedData");
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) {
        return util::MakeError("the signature must have exactly one signer");
    }
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
    if (OBJ_obj2nid(algorithm) != NID_sha256) {
        return util::MakeError("the signature's digest is not SHA-256");
    }
    return cms;
}
// The signature's certificates, the signer's first, then the others in
// their order.
std::vector<Certificate> CarriedCertificates(CMS_ContentInfo* cms)
{
    Ssl::CertStack carried(CMS_get1_certs(cms));
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    std::vector<Certificate> certificates;
    for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) {
        X509* x509 = sk_X509_value(carried.get(), i);
        X509_up_ref(x509);
        const bool isSigner = signerInfo != nullptr && CMS_SignerInfo_cert_cmp(signerInfo, x509) == 0;
        const Certificate certificate = Certificate::Adopt(x509);
        certificates.insert(isSigner ? certificates.begin() : certificates.end(), certificate);
        if (isSigner) {
            signerInfo = nullptr;
        }
    }
    return certificates;
}

// Succeeds when the signature verifies over content with the key of the
// signer's certificate, which must be the first carried certificate.
util::VoidOrError VerifySignature(
    CMS_ContentInfo* cms, std::string_view content, const std::vector<Certificate>& carried)
{
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    if (carried.empty() || CMS_SignerInfo_cert_cmp(signerInfo, carried.front().Native()) != 0) {
        return util::MakeError("the signature carries no signer certificate");
    }
    Ssl::Bio data = Ssl::MemoryReader(content);
    if (CMS_verify(cms, nullptr, nullptr, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        return util::MakeError(Ssl::LastError("the signature does not verify"));
    }
    return util::Success();
}

bool IsForCodeSigning(const Certificate& certificate)
{
    X509* x509 = certificate.Native();
    return (X509_get_extension_flags(x509) & EXFLAG_XKUSAGE) != 0 &&
        (X509_get_extended_key_usage(x509) & XKU_CODE_SIGN) != 0;
}

util::ErrorValue<StaticCode::Failure> Fail(Status status, std::string message)
{
    return util::MakeError(StaticCode::Failure{status, std::move(message)});
}

std::string TooLarge(const std::string& what, std::size_t maxSize)
{
    return what + " is larger than " + std::to_string(maxSize) + " bytes";
}

// Succeeds when there is no requirement or the signer (the first carried
// certificate) and its chain satisfy it.
util::VoidOrErrorOf<StaticCode::Failure> CheckRequirement(
    const Requirement* requirement, const TrustSettings& settings, const std::vector<Certificate>& carried)
{
    if (requirement == nullptr) {
        return util::Success<StaticCode::Failure>();
    }
    const Certificate& signer = carried.front();
    if (requirement->leafCommonName) {
        const std::vector<std::string> names = signer.CommonNames();
        if (names.size() != 1 || names.front() != *requirement->leafCommonName) {
            return Fail(kStatusRequirementFailed, "the signer's common name does not satisfy the requirement");
        }
    }
    if (requirement->platformAnchor || requirement->trustedAnchor) {
        ChainCheck check;
        check.anchors = settings.platformAnchors;
        if (!requirement->platformAnchor) {
            check.anchors.insert(check.anchors.end(), settings.trustedAnchors.begin(), settings.trustedAnchors.end());
        }
        check.revocation = RevocationCheck::BestEffort;
        check.crlFolder = settings.crlFolder;
        check.fetchCrls = true;
        const util::VoidOrError chain = VerifyChain(signer, {carried.begin() + 1, carried.end()}, check);
        if (chain.has_error()) {
            return Fail(
                kStatusRequirementFailed, "the signer's chain does not satisfy the requirement: " + chain.get_error());
        }
    }
    return util::Success<StaticCode::Failure>();
}

}  // namespace

util::ValueOrError<StaticCode, StaticCode::Failure> StaticCode::CreateWithPath(const std::filesystem::path& path)
{
    std::error_code code;
    const auto type = std::filesystem::status(path, code).type();
    if (!code && type == std::filesystem::file_type::directory) {
        return StaticCode(path, true);
    }
    if (!code && type == std::filesystem::file_type::regular) {
        return StaticCode(path, false);
    }
    return Fail(kStatusNoSuchCode, "no file or folder at " + path.string());
}

util::VoidOrErrorOf<StaticCode::Failure> StaticCode::SetDetachedSignature(std::string der)
{
    if (m_bundle || der.empty()) {
        return Fail(
            kStatusParameterInvalid, "a detached signature needs a plain file and a signature: " + m_path.string());
    }
    if (der.size() > kMaxSignatureSize) {
        return Fail(kStatusParameterInvalid, TooLarge("the signature", kMaxSignatureSize));
    }
    m_detachedSignature = std::move(der);
    return util::Success<Failure>();
}

util::ValueOrError<StaticCode::Signed, StaticCode::Failure> StaticCode::ReadSigned() const
{
    if (!m_bundle) {
        if (!m_detachedSignature) {
            return Fail(kStatusUnsigned, "code object is not signed at all");
        }
        auto bytes = ReadMappedFileBytes(m_path, kMaxSignedContentSize);
        if (bytes.has_error()) {
            return bytes.get_error() == FileReadFailure::TooLarge
                ? Fail(kStatusSignatureInvalid, TooLarge("the signed file", kMaxSignedContentSize))
                : Fail(kStatusNoSuchCode, "cannot read " + m_path.string());
        }
        return Signed{*m_detachedSignature, std::move(bytes).get_value()};
    }
    auto stored = ReadFileBytes(m_path / CodeResources::kSignaturePath, kMaxSignatureSize);
    if (stored.has_error()) {
        return stored.get_error() == FileReadFailure::TooLarge
            ? Fail(kStatusSignatureInvalid, TooLarge("the signature", kMaxSignatureSize))
            : Fail(kStatusUnsigned, "code object is not signed at all");
    }
    auto resources = ReadMappedFileBytes(m_path / CodeResources::kResourcesPath, kMaxSignedContentSize);
    if (resources.has_error()) {
        return Fail(kStatusSignatureInvalid,
            resources.get_error() == FileReadFailure::TooLarge ? TooLarge("the resource list", kMaxSignedContentSize)
                                                               : "the resource list is missing");
    }
    return Signed{std::move(stored).get_value(), std::move(resources).get_value()};
}

util::VoidOrErrorOf<StaticCode::Failure> StaticCode::CheckValidity(
    const Requirement* requirement, const TrustSettings& settings) const
{
    const auto read = ReadSigned();
    if (read.has_error()) {
        return util::MakeError(read.get_error());
    }
    const std::string_view content = read->content;
    // A bundle's files are hashed on other threads while the signature and
    // the requirement are checked here; the verdicts are still answered in
    // the order of the checks: signature, its use, resources, requirement.
    std::optional<CodeResources::Listing> listing;
    if (m_bundle) {
        listing.emplace(m_path);
    }
    const util::ValueOrError<Ssl::Cms> cms = ParseSignature(read->signature);
    if (cms.has_error()) {
        return Fail(kStatusSignatureInvalid, cms.get_error());
    }
    const std::vector<Certificate> carried = CarriedCertificates(cms->get());
    if (const auto verified = VerifySignature(cms->get(), content, carried); verified.has_error()) {
        return Fail(kStatusSignatureInvalid, verified.get_error());
    }
    const Certificate& signer = carried.front();
    if (!IsForCodeSigning(signer)) {
        return Fail(kStatusRequirementFailed, "the signing certificate is not for code signing");
    }
    const util::VoidOrErrorOf<Failure> satisfied = CheckRequirement(requirement, settings, carried);
    if (listing) {
        if (const auto matches = listing->Matches(content); matches.has_error()) {
            return Fail(
                kStatusResourcesModified, "the bundle does not match its resource list: " + matches.get_error());
        }
    }
    return satisfied;
}

util::ValueOrError<std::optional<std::vector<Certificate>>, StaticCode::Failure>
StaticCode::CopySigningCertificates() const
{
    const auto read = ReadSigned();
    if (read.has_error()) {
        if (read.get_error().status == kStatusUnsigned) {
            return std::optional<std::vector<Certificate>>();
        }
        return util::MakeError(read.get_error());
    }
    const util::ValueOrError<Ssl::Cms> cms = ParseSignature(read->signature);
    if (cms.has_error()) {
        return Fail(kStatusSignatureInvalid, cms.get_error());
    }
    std::vector<Certificate> carried = CarriedCertificates(cms->get());
    if (carried.empty()) {
        return std::optional<std::vector<Certificate>>();
    }
    return std::optional(std::move(carried));
}

}  // namespace Platform::CodeSigning
