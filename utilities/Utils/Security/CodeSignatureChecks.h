#pragma once

// The code-signature and certificate checks of downloaded content. Each is
// synchronous, runs on the caller's thread, keeps nothing between calls and
// reports failure as an error text; nothing throws. Each reaches the
// code-signing layer through the "MacSecApi" service; without the service
// (the program bundle ships no trust settings: the factory logs why) every
// check fails with an error, as any other failed check does.

#include "Utils/Base/Base64String.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Security/SecTypes.h"

#include <functional>
#include <string>

namespace TrustPolicy {
inline constexpr int Revocation = 1;
inline constexpr int Ssl = 2;
}  // namespace TrustPolicy

// "anchor trusted and certificate leaf[subject.CN]=" and the maker's
// certificate name in double quotes.
std::string DetachedSignatureRequirement(const std::string& makerCertificateName);

// Whether `signature` (Base64 of a detached DER CMS signature) signs the
// bytes of `content` (Base64) for the maker's certificate and the signer's
// chain is trusted under the revocation policy. The bytes are checked
// exactly as decoded.
util::VoidOrError VerifySignature(const Base::Base64String& content, const Base::Base64String& signature);

// Whether a certificate (Base64 of DER) is trusted under the SSL and
// revocation policies and its subject is acceptable: its only common name,
// or else one of its subject alternative names, satisfies isExpectedSubject.
util::VoidOrError VerifyCertificate(
    const Base::Base64String& certificate, const std::function<bool(const std::string&)>& isExpectedSubject);

// Trust evaluation of one certificate or an array (the first is the leaf)
// under the TrustPolicy bits.
util::VoidOrError VerifyCertificateTrust(const Security::SecCertificates& certificates, int trustPolicy);

// Whether the bundle at path is validly signed for the maker (the bundle
// requirement) and a certificate of its signing chain carries the maker's
// certificate name. A bundle that fails the bundle requirement answers false;
// one whose signing chain cannot be read is an error.
util::BoolOrError IsBundleSignedByCorvaneAuthority(const Base::FilePath& path);
