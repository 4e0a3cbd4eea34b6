/*
 * Turns the status-and-out-parameter calls of MacSecApi into calls on Platform::CodeSigning
 * objects. Handles are shared pointers: one call creates a code, requirement, policy or trust
 * object, and later calls act on it. A null handle for the object acted on is answered with
 * errSecParam, or with a text where the call returns no status. The trust settings enter when a
 * trust object is made and when code validity is checked.
 */
#include "Utils/Security/MacSecApiImpl.h"

namespace Security {

namespace CS = Platform::CodeSigning;

namespace {

CFErrorRef MakeErrorRef(std::string description)
{
    return std::make_shared<const std::string>(std::move(description));
}

// Error outputs are optional: a caller that passes null, as the evaluator does for its
// requirement, simply loses the text.
void SetError(CFErrorRef* out, std::string description)
{
    if (out != nullptr) {
        *out = MakeErrorRef(std::move(description));
    }
}

}  // namespace

std::string ErrorToString(const CFErrorRef& error)
{
    // Covers failures that set no text, such as a validity check on a null code object.
    return error ? *error : "Unknown";
}

MacSecApiImpl::MacSecApiImpl(CS::TrustSettings settings) : m_settings(std::move(settings)) { }

SecPolicyRef MacSecApiImpl::SecPolicyCreateRevocation(SecRevocationFlags revocationFlags)
{
    return std::make_shared<const CS::TrustPolicy>(CS::TrustPolicy::Revocation(revocationFlags));
}

SecPolicyRef MacSecApiImpl::SecPolicyCreateSSL(bool server, const std::optional<std::string>& hostname)
{
    return std::make_shared<const CS::TrustPolicy>(CS::TrustPolicy::Ssl(server, hostname));
}

OSStatus MacSecApiImpl::SecTrustSetNetworkFetchAllowed(const SecTrustRef& trust, bool allowFetch)
{
    if (!trust) {
        return errSecParam;
    }
    trust->SetNetworkFetchAllowed(allowFetch);
    return errSecSuccess;
}

OSStatus MacSecApiImpl::SecTrustSetOptions(const SecTrustRef& trust, SecTrustOptionFlags options)
{
    if (!trust) {
        return errSecParam;
    }
    trust->SetOptions(options);
    return errSecSuccess;
}

// The error is written only on failure; after success it still holds whatever the caller had in
// it.
bool MacSecApiImpl::SecTrustEvaluateWithError(const SecTrustRef& trust, CFErrorRef* error)
{
    if (!trust) {
        SetError(error, "no trust object");
        return false;
    }
    const util::VoidOrError evaluated = trust->Evaluate();
    if (evaluated.has_error()) {
        SetError(error, evaluated.get_error());
        return false;
    }
    return true;
}

// The flags are ignored. The output is assigned only on success, so a failed call leaves the
// caller's handle as it was.
OSStatus MacSecApiImpl::SecStaticCodeCreateWithPath(const FileUrl& path, SecCSFlags, SecStaticCodeRef* staticCode)
{
    auto code = CS::StaticCode::CreateWithPath(path);
    if (code.has_error()) {
        return code.get_error().status;
    }
    *staticCode = std::make_shared<CS::StaticCode>(std::move(code).get_value());
    return errSecSuccess;
}

OSStatus MacSecApiImpl::SecCodeSetDetachedSignature(
    const SecStaticCodeRef& code, const std::string& signature, SecCSFlags)
{
    if (!code) {
        return errSecParam;
    }
    // Changes the code object itself, so each holder of this handle sees the signature in later
    // checks.
    const auto set = code->SetDetachedSignature(signature);
    return set.has_error() ? set.get_error().status : errSecSuccess;
}

OSStatus MacSecApiImpl::SecRequirementCreateWithStringAndErrors(
    const std::string& text, SecCSFlags, CFErrorRef* errors, SecRequirementRef* requirement)
{
    util::ValueOrError<CS::Requirement> parsed = CS::Requirement::Parse(text);
    if (parsed.has_error()) {
        SetError(errors, parsed.get_error());
        // Each parse failure has this one status; what was wrong, and where, is only in the error
        // text.
        return CS::kStatusRequirementInvalid;
    }
    *requirement = std::make_shared<const CS::Requirement>(std::move(parsed).get_value());
    return errSecSuccess;
}

OSStatus MacSecApiImpl::SecStaticCodeCheckValidityWithErrors(
    const SecStaticCodeRef& code, SecCSFlags, const SecRequirementRef& requirement, CFErrorRef* errors)
{
    if (!code) {
        return errSecParam;
    }
    // Only the code handle is checked for null above. A null requirement is passed on as a null
    // pointer.
    const auto checked = code->CheckValidity(requirement.get(), m_settings);
    if (checked.has_error()) {
        SetError(errors, checked.get_error().message);
        return checked.get_error().status;
    }
    return errSecSuccess;
}

SecCertificateRef MacSecApiImpl::SecCertificateCreateWithData(const std::string& der)
{
    std::optional<CS::Certificate> certificate = CS::Certificate::FromDer(der);
    // Null is the only sign of failure here: no status or text says why the bytes were refused.
    return certificate ? std::make_shared<const CS::Certificate>(std::move(*certificate)) : nullptr;
}

std::optional<CertificateValues> MacSecApiImpl::SecCertificateCopyValues(
    const SecCertificateRef& certificate, CFErrorRef* error)
{
    if (!certificate) {
        SetError(error, "no certificate");
        return std::nullopt;
    }
    CertificateValues values;
    std::vector<std::string> names = certificate->CommonNames();
    // An empty list leaves commonName unset, while several names are all kept so that the caller
    // can count them: two lead to "expected one element got: 2".
    if (!names.empty()) {
        values.commonName = std::move(names);
    }
    values.subjectAltName = certificate->SubjectAltNames();
    return values;
}

OSStatus MacSecApiImpl::SecTrustCreateWithCertificates(
    const SecCertificates& certificates, const std::vector<SecPolicyRef>& policies, SecTrustRef* trust)
{
    // Copies the certificates in the order given, so the leaf stays first and the trust object
    // does not depend on the caller's handles.
    std::vector<CS::Certificate> chain;
    if (const auto* one = std::get_if<SecCertificateRef>(&certificates)) {
        // A null single certificate is skipped here and leaves the chain empty, which the check
        // further down refuses.
        if (*one) {
            chain.push_back(**one);
        }
    } else {
        for (const SecCertificateRef& certificate : std::get<SecCertificateArray>(certificates)) {
            if (!certificate) {
                return errSecParam;
            }
            chain.push_back(*certificate);
        }
    }
    std::vector<CS::TrustPolicy> trustPolicies;
    for (const SecPolicyRef& policy : policies) {
        if (!policy) {
            return errSecParam;
        }
        trustPolicies.push_back(*policy);
    }
    // Catches both an empty array and a null single certificate. An empty policy list is not
    // refused.
    if (chain.empty()) {
        return errSecParam;
    }
    *trust = std::make_shared<CS::Trust>(m_settings, std::move(chain), std::move(trustPolicies));
    return errSecSuccess;
}

OSStatus MacSecApiImpl::SecCodeCopySigningInformation(
    const SecStaticCodeRef& code, SecCSFlags, SigningInformation* information)
{
    if (!code) {
        return errSecParam;
    }
    auto copied = code->CopySigningCertificates();
    if (copied.has_error()) {
        return copied.get_error().status;
    }
    std::optional<std::vector<CS::Certificate>> certificates = std::move(copied).get_value();
    // Clears what a reused object held from an earlier call. Code without certificates then
    // returns success with the field unset, so callers have to test the field as well as the
    // status; a failed call returns above and leaves the object untouched.
    information->certificates.reset();
    if (certificates) {
        SecCertificateArray array;
        // The reference is not const, so each certificate can be moved into its handle instead of
        // copied.
        for (CS::Certificate& certificate : *certificates) {
            array.push_back(std::make_shared<const CS::Certificate>(std::move(certificate)));
        }
        information->certificates = std::move(array);
    }
    return errSecSuccess;
}

std::string MacSecApiImpl::GetMakerCertificateName() const
{
    return m_settings.makerCertificateName;
}

}  // namespace Security
