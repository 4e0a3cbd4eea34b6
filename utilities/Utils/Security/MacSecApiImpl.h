/*
 * Declares the concrete service that the factory creates and the checks use through the MacSecApi
 * interface. Objects it creates come back as shared handles, which the caller passes into later
 * calls, for instance from creating a trust object to evaluating it.
 */
#pragma once

// The code-signing service over the platform's code-signing layer, with the
// trust settings it is made with.

#include "Utils/Security/MacSecApi.h"

#include "platform/CodeSigning/TrustSettings.h"

namespace Security {

// Holds no state besides its settings; what a sequence of calls builds up lives in the handles.
// The setters change the object behind a handle, so threads that share one handle share those
// changes.
class MacSecApiImpl : public MacSecApi {
public:
    explicit MacSecApiImpl(Platform::CodeSigning::TrustSettings settings);

    SecPolicyRef SecPolicyCreateRevocation(SecRevocationFlags revocationFlags) override;
    SecPolicyRef SecPolicyCreateSSL(bool server, const std::optional<std::string>& hostname) override;
    OSStatus SecTrustSetNetworkFetchAllowed(const SecTrustRef& trust, bool allowFetch) override;
    OSStatus SecTrustSetOptions(const SecTrustRef& trust, SecTrustOptionFlags options) override;
    bool SecTrustEvaluateWithError(const SecTrustRef& trust, CFErrorRef* error) override;
    OSStatus SecStaticCodeCreateWithPath(const FileUrl& path, SecCSFlags flags, SecStaticCodeRef* staticCode) override;
    OSStatus SecCodeSetDetachedSignature(
        const SecStaticCodeRef& code, const std::string& signature, SecCSFlags flags) override;
    OSStatus SecRequirementCreateWithStringAndErrors(
        const std::string& text, SecCSFlags flags, CFErrorRef* errors, SecRequirementRef* requirement) override;
    OSStatus SecStaticCodeCheckValidityWithErrors(const SecStaticCodeRef& code, SecCSFlags flags,
        const SecRequirementRef& requirement, CFErrorRef* errors) override;
    SecCertificateRef SecCertificateCreateWithData(const std::string& der) override;
    std::optional<CertificateValues> SecCertificateCopyValues(
        const SecCertificateRef& certificate, CFErrorRef* error) override;
    OSStatus SecTrustCreateWithCertificates(
        const SecCertificates& certificates, const std::vector<SecPolicyRef>& policies, SecTrustRef* trust) override;
    OSStatus SecCodeCopySigningInformation(
        const SecStaticCodeRef& code, SecCSFlags flags, SigningInformation* information) override;
    std::string GetMakerCertificateName() const override;

private:
    // Const, so calls on several threads can read it without a lock. Different settings need a new
    // service object.
    const Platform::CodeSigning::TrustSettings m_settings;
};

}  // namespace Security
