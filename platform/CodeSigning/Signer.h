#pragma once

// Signing, for the project's tests and demo: a signer's certificate and key
// (and the intermediates to carry) make the signatures StaticCode checks.
// SignBundle writes the resource list and then the signature; a bundle that
// cannot be listed is left unsigned.

#include "platform/CodeSigning/Certificate.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace Platform::CodeSigning {

class SigningIdentity {
public:
    // From PEM files: the certificate, its private key and the intermediates
    // to carry (in order).
    static util::ValueOrError<SigningIdentity> FromPemFiles(const std::filesystem::path& certificate,
        const std::filesystem::path& key, const std::vector<std::filesystem::path>& intermediates);

    const Certificate& certificate() const { return m_certificate; }
    const std::vector<Certificate>& intermediates() const { return m_intermediates; }
    evp_pkey_st* key() const { return m_key.get(); }

private:
    SigningIdentity(Certificate certificate, std::shared_ptr<evp_pkey_st> key, std::vector<Certificate> intermediates)
        : m_certificate(std::move(certificate)), m_key(std::move(key)), m_intermediates(std::move(intermediates))
    {
    }

    Certificate m_certificate;
    std::shared_ptr<evp_pkey_st> m_key;
    std::vector<Certificate> m_intermediates;
};

// A detached DER CMS SignedData (SHA-256) over bytes.
util::ValueOrError<std::string> SignData(const std::string& bytes, const SigningIdentity& identity);

// Writes Contents/_CodeSignature/CodeResources and CodeSignature.
util::VoidOrError SignBundle(const std::filesystem::path& bundle, const SigningIdentity& identity);

}  // namespace Platform::CodeSigning
