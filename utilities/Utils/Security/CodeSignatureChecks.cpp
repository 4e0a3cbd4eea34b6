/*
 * Checks macOS code signatures and certificates through the MacSecApi that MacSecApiFactory gives
 * for the current context. VerifySignature puts content in a temporary file, checks it with its
 * detached signature against the maker requirement, then passes the signing chain to
 * VerifyCertificateTrust. VerifyCertificate uses the same trust evaluation for one certificate and
 * then matches its names, while IsBundleSignedByCorvaneAuthority calls VerifyAppSignature before
 * it compares names. Steps run in sequence and the first failure ends the check with an error,
 * except that a bundle failing VerifyAppSignature gives false.
 */
#include "Utils/Security/CodeSignatureChecks.h"

#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/TempFileImpl.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/VerifyAppSignature.h"

using namespace Security;

namespace {

// The value is 1 + 2 + 8, one bit for each item listed. The last bit makes a missing revocation
// answer count as a failure, so an evaluation can fail merely because no responder could be
// reached.
constexpr SecRevocationFlags kRevocationFlags = 11;  // OCSP, CRL, require a positive response
constexpr SecTrustOptionFlags kTrustOptions = 20;  // fetch issuers, revocation for every certificate

// Functions returning VoidOrError hand this back directly. IsBundleSignedByCorvaneAuthority has
// another result type and builds a new error from its text.
const util::VoidOrError kNoService = util::MakeError("The code-signing service is unavailable");

// A file URL for a path; empty when the path is empty.
FileUrl MakeFileUrl(const Base::FilePath& path)
{
    return FileUrl(path.AsUTF8());
}

// The bytes as file text: one character per byte, so WriteFile stores them
// unchanged.
std::wstring BytesAsFileText(const std::string& bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // The step through unsigned char prevents sign extension. Where char is signed, the byte
        // E9 is -23 and would widen to a value with its high bits set; this way it becomes 0x00E9.
        text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return text;
}

util::VoidOrError CheckCertificates(const SecCertificates& certificates)
{
    if (const auto* one = std::get_if<SecCertificateRef>(&certificates)) {
        return *one ? util::Success() : util::MakeError("No certificate to verify");
    }
    const auto& array = std::get<SecCertificateArray>(certificates);
    if (array.empty()) {
        return util::MakeError("Certificates array is empty");
    }
    // One null element rejects the whole array, so the trust evaluation never runs on just part of
    // what the caller passed.
    for (const SecCertificateRef& certificate : array) {
        if (!certificate) {
            return util::MakeError("At least one of the elements of the certificates array is not a SecCertificateRef");
        }
    }
    return util::Success();
}

// The certificates of the code's signing chain, leaf first.
util::ValueOrError<SecCertificateArray> CopySigningCertificates(
    MacSecApi& macSecApi, const SecStaticCodeRef& staticCode)
{
    SigningInformation information;
    const OSStatus status = macSecApi.SecCodeCopySigningInformation(staticCode, kSecCSSigningInformation, &information);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to get signature signing info: " + std::to_string(status));
    }
    // A successful status does not by itself mean that there are certificates, so the optional is
    // tested before it is dereferenced.
    if (!information.certificates) {
        return util::MakeError("Failed to get signing certs from signing info");
    }
    return std::move(*information.certificates);
}

}  // namespace

std::string DetachedSignatureRequirement(const std::string& makerCertificateName)
{
    // For the name Example Maker this gives: anchor trusted and certificate
    // leaf[subject.CN]="Example Maker". The name has to be on the leaf; an issuer carrying it does
    // not satisfy the requirement.
    return "anchor trusted and certificate leaf[subject.CN]=\"" + makerCertificateName + "\"";
}

util::VoidOrError VerifySignature(const Base::Base64String& content, const Base::Base64String& signature)
{
    MacSecApi* macSecApi = MacSecApiFactory::GetForContext();
    if (macSecApi == nullptr) {
        return kNoService;
    }
    // The code object below refers to the content by its path, so the temporary file has to
    // outlive the validity check. Declaring it at function scope ensures that.
    Base::TempFileImpl tempFile(std::make_unique<FileSystem>());
    if (auto failure =
            util::PrependErrorContext("Failed to initialize temp file for signed content", tempFile.Initialize())) {
        return *failure;
    }
    const Base::FilePath path = tempFile.file_name();
    if (auto failure = util::PrependErrorContext("Failed to write signed content to temp file",
            Base::WriteFile(path, BytesAsFileText(Base64Decode(content.value()))))) {
        return *failure;
    }
    const FileUrl url = MakeFileUrl(path);
    if (url.empty()) {
        return util::MakeError("Failed to create path URL to signed content");
    }
    SecStaticCodeRef staticCode;
    OSStatus status = macSecApi->SecStaticCodeCreateWithPath(url, kSecCSDefaultFlags, &staticCode);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to create SecStaticCode with status: " + std::to_string(status));
    }
    const std::string signatureData = Base64Decode(signature.value());
    // An empty decoding result ends the check here, before anything is attached to the code
    // object.
    if (signatureData.empty()) {
        return util::MakeError("Failed to create NSData with detached signature");
    }
    status = macSecApi->SecCodeSetDetachedSignature(staticCode, signatureData, kSecCSDefaultFlags);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to set detached signature with status: " + std::to_string(status));
    }
    CFErrorRef error;
    SecRequirementRef requirement;
    status = macSecApi->SecRequirementCreateWithStringAndErrors(
        DetachedSignatureRequirement(macSecApi->GetMakerCertificateName()), kSecCSDefaultFlags, &error, &requirement);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to create signature requirement with status: " + std::to_string(status) +
            " error: " + ErrorToString(error));
    }
    // The detached signature must already be attached at this point, since this call checks the
    // file's content against it as well as testing the requirement.
    status = macSecApi->SecStaticCodeCheckValidityWithErrors(staticCode, kSecCSStrictValidate, requirement, &error);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to verify detached signature with status: " + std::to_string(status) +
            " error: " + ErrorToString(error));
    }
    const util::ValueOrError<SecCertificateArray> certificates = CopySigningCertificates(*macSecApi, staticCode);
    if (auto failure = util::PropagateError<util::VoidOrError>(certificates)) {
        return *failure;
    }
    // The requirement covers the signature and the leaf's name; this second evaluation adds the
    // revocation check on the chain. The SSL policy is left out because these are signing
    // certificates, not server ones.
    return VerifyCertificateTrust(certificates.get_value(), TrustPolicy::Revocation);
}

util::VoidOrError VerifyCertificateTrust(const SecCertificates& certificates, int trustPolicy)
{
    MacSecApi* macSecApi = MacSecApiFactory::GetForContext();
    if (macSecApi == nullptr) {
        return kNoService;
    }
    // Runs before any policy or trust object is made, so a null certificate or an empty array
    // never reaches SecTrustCreateWithCertificates.
    if (auto failure = util::PropagateError<util::VoidOrError>(CheckCertificates(certificates))) {
        return *failure;
    }
    std::vector<SecPolicyRef> policies;
    // The argument is a bit mask. Revocation | Ssl puts two policies in the list and Revocation
    // alone puts in one; the certificate has to satisfy every policy listed.
    if ((trustPolicy & TrustPolicy::Revocation) != 0) {
        SecPolicyRef revocation = macSecApi->SecPolicyCreateRevocation(kRevocationFlags);
        if (!revocation) {
            return util::MakeError("Failed to create revocation policy");
        }
        policies.push_back(revocation);
    }
    if ((trustPolicy & TrustPolicy::Ssl) != 0) {
        // The arguments ask for a server certificate and give no host name, so this policy does
        // not compare names. VerifyCertificate does that itself through isExpectedSubject.
        SecPolicyRef ssl = macSecApi->SecPolicyCreateSSL(true, std::nullopt);
        if (!ssl) {
            return util::MakeError("Failed to create ssl policy");
        }
        policies.push_back(ssl);
    }
    SecTrustRef trust;
    OSStatus status = macSecApi->SecTrustCreateWithCertificates(certificates, policies, &trust);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to create SecTrust with certificates: " + std::to_string(status));
    }
    // Revocation answers and absent issuer certificates may have to come from the network, so
    // fetching is allowed before the evaluation. The call can therefore block on network traffic.
    status = macSecApi->SecTrustSetNetworkFetchAllowed(trust, true);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to allow fetching certificates info: " + std::to_string(status));
    }
    status = macSecApi->SecTrustSetOptions(trust, kTrustOptions);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to set trust options: " + std::to_string(status));
    }
    CFErrorRef error;
    if (!macSecApi->SecTrustEvaluateWithError(trust, &error)) {
        return util::MakeError("Failed to verify certificate, error: " + ErrorToString(error));
    }
    return util::Success();
}

util::VoidOrError VerifyCertificate(
    const Base::Base64String& certificate, const std::function<bool(const std::string&)>& isExpectedSubject)
{
    MacSecApi* macSecApi = MacSecApiFactory::GetForContext();
    if (macSecApi == nullptr) {
        return kNoService;
    }
    const SecCertificateRef certificateRef = macSecApi->SecCertificateCreateWithData(Base64Decode(certificate.value()));
    if (!certificateRef) {
        return util::MakeError("Failed to create certificate object");
    }
    // Trust is settled before any name is read, so isExpectedSubject only sees names from a
    // certificate that passed the evaluation.
    if (auto failure = util::PrependErrorContext("Failed to verify certificate trust",
            VerifyCertificateTrust(certificateRef, TrustPolicy::Revocation | TrustPolicy::Ssl))) {
        return *failure;
    }
    CFErrorRef error;
    const std::optional<CertificateValues> values = macSecApi->SecCertificateCopyValues(certificateRef, &error);
    if (!values) {
        return util::MakeError("Failed to get certificate data with error: " + ErrorToString(error));
    }
    // The common name is mandatory: a certificate without one fails here even if an alternative
    // name would have matched.
    if (!values->commonName) {
        return util::MakeError("Failed to get certificate common name");
    }
    // Zero entries or two are both refused, which also guarantees that front() below has an
    // element to return.
    if (values->commonName->size() != 1) {
        return util::MakeError(
            "Invalid common name entry value, expected one element got: " + std::to_string(values->commonName->size()));
    }
    const std::string& commonName = values->commonName->front();
    if (isExpectedSubject(commonName)) {
        return util::Success();
    }
    // Alternative names are a fallback, tried in order until one is accepted. If none is, the
    // error quotes only the common name.
    if (values->subjectAltName) {
        for (const std::string& name : *values->subjectAltName) {
            if (isExpectedSubject(name)) {
                return util::Success();
            }
        }
    }
    return util::MakeError("Certificate verification failed, unexpected subject: " + commonName);
}

util::BoolOrError IsBundleSignedByCorvaneAuthority(const Base::FilePath& path)
{
    MacSecApi* macSecApi = MacSecApiFactory::GetForContext();
    if (macSecApi == nullptr) {
        return util::MakeError(kNoService.get_error());
    }
    const FileUrl url = MakeFileUrl(path);
    if (url.empty()) {
        return util::MakeError("Invalid path: " + path.AsUTF8());
    }
    SecStaticCodeRef staticCode;
    OSStatus status = macSecApi->SecStaticCodeCreateWithPath(url, kSecCSDefaultFlags, &staticCode);
    if (status != errSecSuccess) {
        return util::MakeError("Failed to create SecStaticCode with status: " + std::to_string(status));
    }
    // Fetched ahead of the signature check, so a bundle without certificates ends in an error and
    // not in false. Callers have to tell these two results apart.
    const util::ValueOrError<SecCertificateArray> certificates = CopySigningCertificates(*macSecApi, staticCode);
    if (auto failure = util::PropagateError<util::BoolOrError>(certificates)) {
        return *failure;
    }
    // Names are only worth trusting on a valid signature: anyone can make a
    // certificate that carries the maker's name.
    if (const util::VoidOrError valid = VerifyAppSignature(path); valid.has_error()) {
        QEL_LOG(INFO, "SECURITY") << "The bundle '" << path.AsUTF8()
                                  << "' is not validly signed by the maker: " << valid.get_error();
        return false;
    }
    const std::string makerName = macSecApi->GetMakerCertificateName();
    // One exact, case-sensitive match anywhere in the chain is enough. Certificates without a
    // common name are passed over, and a chain with no match gives false, not an error.
    for (const SecCertificateRef& certificate : certificates.get_value()) {
        const std::optional<std::string> commonName = certificate->FirstCommonName();
        if (commonName && *commonName == makerName) {
            return true;
        }
    }
    return false;
}
