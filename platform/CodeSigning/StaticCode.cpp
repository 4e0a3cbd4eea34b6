#include "platform/CodeSigning/StaticCode.h"

#include "platform/CodeSigning/ChainVerifier.h"
#include "platform/CodeSigning/CodeResources.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"


namespace Platform::CodeSigning {

namespace {

Ssl::Cms ParseSignature(const std::string& der, std::string* error)
{
    Ssl::Bio bio = Ssl::MemoryReader(der);
    Ssl::Cms cms(d2i_CMS_bio(bio.get(), nullptr));
    if (!cms) {
        ERR_clear_error();
        *error = "the signature is not a DER CMS structure";
        return nullptr;
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
        *error = "the signature is not a detached CMS SignedData";
        return nullptr;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) {
        *error = "the signature must have exactly one signer";
        return nullptr;
    }
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
    if (OBJ_obj2nid(algorithm) != NID_sha256) {
        *error = "the signature's digest is not SHA-256";
        return nullptr;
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

// True when the signature verifies over content with the key of the
// signer's certificate, which must be the first carried certificate.
bool VerifySignature(CMS_ContentInfo* cms, const std::string& content, const std::vector<Certificate>& carried,
                     std::string* error)
{
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    if (carried.empty() || CMS_SignerInfo_cert_cmp(signerInfo, carried.front().Native()) != 0) {
        *error = "the signature carries no signer certificate";
        return false;
    }
    Ssl::Bio data = Ssl::MemoryReader(content);
    if (CMS_verify(cms, nullptr, nullptr, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        *error = Ssl::LastError("the signature does not verify");
        return false;
    }
    return true;
}

bool IsForCodeSigning(const Certificate& certificate)
{
    X509* x509 = certificate.Native();
    return (X509_get_extension_flags(x509) & EXFLAG_XKUSAGE) != 0 &&
           (X509_get_extended_key_usage(x509) & XKU_CODE_SIGN) != 0;
}

}  // namespace

std::optional<StaticCode> StaticCode::CreateWithPath(const std::filesystem::path& path, Status* status)
{
    std::error_code code;
    const auto type = std::filesystem::status(path, code).type();
    if (!code && type == std::filesystem::file_type::directory) {
        *status = kStatusSuccess;
        return StaticCode(path, true);
    }
    if (!code && type == std::filesystem::file_type::regular) {
        *status = kStatusSuccess;
        return StaticCode(path, false);
    }
    *status = kStatusNoSuchCode;
    return std::nullopt;
}

Status StaticCode::SetDetachedSignature(std::string der)
{
    if (m_bundle || der.empty()) {
        return kStatusParameterInvalid;
    }
    m_detachedSignature = std::move(der);
    return kStatusSuccess;
}

Status StaticCode::ReadSigned(std::string* signature, std::string* content, std::string* error) const
{
    if (!m_bundle) {
        if (!m_detachedSignature) {
            *error = "code object is not signed at all";
            return kStatusUnsigned;
        }
        *signature = *m_detachedSignature;
        std::optional<std::string> bytes = ReadFileBytes(m_path);
        if (!bytes) {
            *error = "cannot read " + m_path.string();
            return kStatusNoSuchCode;
        }
        *content = std::move(*bytes);
        return kStatusSuccess;
    }
    std::optional<std::string> stored = ReadFileBytes(m_path / CodeResources::kSignaturePath);
    if (!stored) {
        *error = "code object is not signed at all";
        return kStatusUnsigned;
    }
    std::optional<std::string> resources = ReadFileBytes(m_path / CodeResources::kResourcesPath);
    if (!resources) {
        *error = "the resource list is missing";
        return kStatusSignatureInvalid;
    }
    *signature = std::move(*stored);
    *content = std::move(*resources);
    return kStatusSuccess;
}

Status StaticCode::CheckValidity(const Requirement* requirement, const TrustSettings& settings,
                                 std::string* error) const
{
    std::string signature;
    std::string content;
    if (const Status status = ReadSigned(&signature, &content, error); status != kStatusSuccess) {
        return status;
    }
    Ssl::Cms cms = ParseSignature(signature, error);
    if (!cms) {
        return kStatusSignatureInvalid;
    }
    const std::vector<Certificate> carried = CarriedCertificates(cms.get());
    if (!VerifySignature(cms.get(), content, carried, error)) {
        return kStatusSignatureInvalid;
    }
    const Certificate& signer = carried.front();
    if (!IsForCodeSigning(signer)) {
        *error = "the signing certificate is not for code signing";
        return kStatusRequirementFailed;
    }
    if (m_bundle && !CodeResources::Matches(m_path, content, error)) {
        *error = "the bundle does not match its resource list: " + *error;
        return kStatusResourcesModified;
    }
    if (requirement == nullptr) {
        return kStatusSuccess;
    }
    if (requirement->leafCommonName) {
        const std::vector<std::string> names = signer.CommonNames();
        if (names.size() != 1 || names.front() != *requirement->leafCommonName) {
            *error = "the signer's common name does not satisfy the requirement";
            return kStatusRequirementFailed;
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
        std::string chainError;
        if (!VerifyChain(signer, {carried.begin() + 1, carried.end()}, check, &chainError)) {
            *error = "the signer's chain does not satisfy the requirement: " + chainError;
            return kStatusRequirementFailed;
        }
    }
    return kStatusSuccess;
}

Status StaticCode::CopySigningCertificates(std::optional<std::vector<Certificate>>* certificates) const
{
    std::string signature;
    std::string content;
    std::string error;
    const Status status = ReadSigned(&signature, &content, &error);
    if (status == kStatusUnsigned) {
        *certificates = std::nullopt;
        return kStatusSuccess;
    }
    if (status != kStatusSuccess) {
        return status;
    }
    Ssl::Cms cms = ParseSignature(signature, &error);
    if (!cms) {
        return kStatusSignatureInvalid;
    }
    std::vector<Certificate> carried = CarriedCertificates(cms.get());
    *certificates = carried.empty() ? std::nullopt : std::optional(std::move(carried));
    return kStatusSuccess;
}

}  // namespace Platform::CodeSigning
