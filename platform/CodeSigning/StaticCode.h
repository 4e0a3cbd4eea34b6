#pragma once

// Signed code on disk: a bundle folder carrying
// Contents/_CodeSignature/CodeResources (see CodeResources.h) and
// Contents/_CodeSignature/CodeSignature, or a plain file given a detached
// signature. A signature is a DER CMS SignedData, detached, SHA-256, with
// one signer, over the resource list (bundle) or the file's bytes, carrying
// the signer's certificate and its intermediates.
//
// A validity check passes only when the signature verifies, the signer's
// certificate has the codeSigning extended key usage, a bundle matches its
// resource list entry for entry, and the requirement (when given) holds.
// Every check reads the code afresh; nothing is cached between calls.
// What is read whole is bounded before it is read (FileBytes.h): a
// signature over kMaxSignatureSize, or a resource list or signed plain file
// over kMaxSignedContentSize, fails with kStatusSignatureInvalid.
// A revoked certificate fails the check whenever a CRL for it can be found
// (CRL folder or distribution point); no CRL is no failure here, unlike a
// trust evaluation with a revocation policy.

#include "platform/CodeSigning/Certificate.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/Requirement.h"
#include "platform/CodeSigning/TrustSettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/value_or_error.h"

namespace Platform::CodeSigning {

using Status = std::int32_t;
inline constexpr Status kStatusSuccess = 0;
inline constexpr Status kStatusNoSuchCode = -1;
inline constexpr Status kStatusUnsigned = -2;
inline constexpr Status kStatusSignatureInvalid = -3;
inline constexpr Status kStatusResourcesModified = -4;
inline constexpr Status kStatusRequirementFailed = -5;
inline constexpr Status kStatusRequirementInvalid = -6;
inline constexpr Status kStatusParameterInvalid = -7;

class StaticCode {
public:
    struct Failure {
        // Negative, never kStatusSuccess.
        Status status = kStatusParameterInvalid;
        // What failed.
        std::string message;
    };

    // The code at a folder (a bundle) or a regular file; kStatusNoSuchCode
    // for anything else.
    static util::ValueOrError<StaticCode, Failure> CreateWithPath(const std::filesystem::path& path);

    // Gives a plain file the DER signature to check it against;
    // kStatusParameterInvalid for a bundle, an empty signature or one over
    // kMaxSignatureSize.
    util::VoidOrErrorOf<Failure> SetDetachedSignature(std::string der);

    util::VoidOrErrorOf<Failure> CheckValidity(const Requirement* requirement, const TrustSettings& settings) const;

    // The certificates of the signature, signer first, then the others in
    // their order; nullopt when the code is unsigned.
    util::ValueOrError<std::optional<std::vector<Certificate>>, Failure> CopySigningCertificates() const;

private:
    struct Signed {
        std::string signature;
        // The bytes the signature is over (up to kMaxSignedContentSize),
        // given back to the system once the check is done.
        MappedBytes content;
    };

    StaticCode(std::filesystem::path path, bool bundle) : m_path(std::move(path)), m_bundle(bundle) { }

    // kStatusUnsigned when there is no signature.
    util::ValueOrError<Signed, Failure> ReadSigned() const;

    std::filesystem::path m_path;
    bool m_bundle = false;
    std::optional<std::string> m_detachedSignature;
};

}  // namespace Platform::CodeSigning
