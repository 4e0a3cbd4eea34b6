#pragma once

// The code-signing service: the one seam through which the signature and
// certificate checks reach the code-signing layer. Each operation passes its
// arguments on unchanged and returns the layer's result unchanged; the
// service keeps nothing between calls apart from the trust settings it was
// made with (anchors, CRL folder, the maker's certificate name), which never
// change. Any thread may call it.

#include "Service/QelService.h"
#include "Utils/Security/SecTypes.h"

namespace Security {

class MacSecApi : public QelService {
public:
    ~MacSecApi() override = default;

    virtual SecPolicyRef SecPolicyCreateRevocation(SecRevocationFlags revocationFlags) = 0;
    virtual SecPolicyRef SecPolicyCreateSSL(bool server, const std::optional<std::string>& hostname) = 0;
    virtual OSStatus SecTrustSetNetworkFetchAllowed(const SecTrustRef& trust, bool allowFetch) = 0;
    virtual OSStatus SecTrustSetOptions(const SecTrustRef& trust, SecTrustOptionFlags options) = 0;
    virtual bool SecTrustEvaluateWithError(const SecTrustRef& trust, CFErrorRef* error) = 0;
    virtual OSStatus SecStaticCodeCreateWithPath(
        const FileUrl& path, SecCSFlags flags, SecStaticCodeRef* staticCode) = 0;
    virtual OSStatus SecCodeSetDetachedSignature(
        const SecStaticCodeRef& code, const std::string& signature, SecCSFlags flags) = 0;
    virtual OSStatus SecRequirementCreateWithStringAndErrors(
        const std::string& text, SecCSFlags flags, CFErrorRef* errors, SecRequirementRef* requirement) = 0;
    virtual OSStatus SecStaticCodeCheckValidityWithErrors(
        const SecStaticCodeRef& code, SecCSFlags flags, const SecRequirementRef& requirement, CFErrorRef* errors) = 0;
    virtual SecCertificateRef SecCertificateCreateWithData(const std::string& der) = 0;
    virtual std::optional<CertificateValues> SecCertificateCopyValues(
        const SecCertificateRef& certificate, CFErrorRef* error) = 0;
    virtual OSStatus SecTrustCreateWithCertificates(
        const SecCertificates& certificates, const std::vector<SecPolicyRef>& policies, SecTrustRef* trust) = 0;
    virtual OSStatus SecCodeCopySigningInformation(
        const SecStaticCodeRef& code, SecCSFlags flags, SigningInformation* information) = 0;

    // The common name of the maker's code-signing certificate.
    virtual std::string GetMakerCertificateName() const = 0;
};

}  // namespace Security
