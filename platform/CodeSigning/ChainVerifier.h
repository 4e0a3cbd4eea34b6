#pragma once

// Path validation of a leaf certificate for the code-signing layer: the
// chain from the leaf through the given intermediates must end at one of the
// anchors (or, when asked, a certificate of the system's store) and be valid
// now. Failures are described by OpenSSL's verify string.
//
// Revocation, when asked for, checks a CRL for every certificate of the
// chain below the anchor. CRLs are taken from the CRL folder first, then
// fetched from the certificate's distribution point (http or https) when
// fetching is allowed. A file or an answer may hold any number of CRLs, in
// PEM blocks or in DER form, and every complete one that decodes is used
// (CrlFile.h says how its bytes are read); of several CRLs of one issuer the
// newest counts. Required revocation fails when no CRL is found; best-effort
// revocation passes then, but a CRL that lists a certificate always fails it.
// Every CRL that is not read (a folder entry that is no regular file or
// cannot be read, an address that gives no 200 answer, more than 16 MiB, or
// bytes that hold no complete CRL) is named in a WARNING with the reason, as
// revocation is then not checked against it; so is each part of a file or
// answer that is not used beside CRLs that are, and the rest of one whose
// reading stopped at a bound. The CRLs read are used all the same. But a
// file or answer whose bytes are not all accounted for (CrlFile.h), and a
// file of the CRL folder that cannot be read or is larger than 16 MiB, could
// hold a newer CRL that revokes: where revocation is required, a chain the
// CRLs read pass then fails ("unable to get certificate CRL"), and a WARNING
// names each such file or answer and the first part of it not accounted for.

#include "platform/CodeSigning/Certificate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::CodeSigning {

enum class RevocationCheck { None, BestEffort, Required };

struct ChainCheck {
    std::vector<Certificate> anchors;
    bool useSystemStore = false;
    RevocationCheck revocation = RevocationCheck::None;
    std::optional<std::filesystem::path> crlFolder;
    // CRLs from distribution points and missing issuers from the leaf's
    // (and each fetched certificate's) caIssuers address.
    bool fetchCrls = false;
    bool fetchIssuers = false;
    // The leaf must be fit for TLS servers (serverAuth).
    bool sslServer = false;
    std::optional<std::string> host;
};

// Fails with OpenSSL's reason when the chain does not validate.
util::VoidOrError VerifyChain(
    const Certificate& leaf, const std::vector<Certificate>& intermediates, const ChainCheck& check);

// The body of a 200 answer at an http or https URL, at most 16 MiB of it;
// else what went wrong, for people.
util::ValueOrError<std::string> FetchUrl(const std::string& url);

}  // namespace Platform::CodeSigning
