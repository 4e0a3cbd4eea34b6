#pragma once

// Trust evaluation of a certificate (the first given) with the others as
// intermediates, under policies:
//
// - Revocation: a CRL for every certificate of the chain below its anchor,
//   from the CRL folder or the certificate's distribution point (fetched
//   over http or https when network fetching is allowed). With
//   kRevocationRequirePositive or kOptionRequireRevocationPerCertificate a
//   certificate without a reachable CRL is not trusted; otherwise only a
//   CRL listing it fails it. There is no OCSP: kRevocationOcsp alone asks
//   for nothing.
// - SSL: the leaf must be fit for TLS servers (serverAuth); with a host
//   name the leaf must also name that host.
//
// Anchors are the settings' platform and trusted anchors; with the SSL
// policy the system's store counts too, since server certificates come from
// public authorities. With kOptionFetchIssuerFromNet (and network fetching
// allowed) issuers missing from the given certificates are fetched from
// their caIssuers address. A failure is described by OpenSSL's verify
// string. An evaluation changes nothing on disk.

#include "platform/CodeSigning/Certificate.h"
#include "platform/CodeSigning/TrustSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform::CodeSigning {

inline constexpr unsigned kRevocationOcsp = 1;
inline constexpr unsigned kRevocationCrl = 2;
inline constexpr unsigned kRevocationRequirePositive = 8;

inline constexpr unsigned kOptionFetchIssuerFromNet = 4;
inline constexpr unsigned kOptionRequireRevocationPerCertificate = 16;

struct TrustPolicy {
    enum class Kind { Revocation, Ssl };
    Kind kind = Kind::Revocation;
    unsigned revocationFlags = 0;
    bool server = true;
    std::optional<std::string> host;

    static TrustPolicy Revocation(unsigned flags) { return {Kind::Revocation, flags, true, std::nullopt}; }
    static TrustPolicy Ssl(bool server, std::optional<std::string> host)
    {
        return {Kind::Ssl, 0, server, std::move(host)};
    }
};

class Trust {
public:
    Trust(TrustSettings settings, std::vector<Certificate> certificates, std::vector<TrustPolicy> policies);

    void SetNetworkFetchAllowed(bool allowed) { m_networkFetchAllowed = allowed; }
    void SetOptions(unsigned options) { m_options = options; }

    // Succeeds when trusted; otherwise the error is the reason.
    util::VoidOrError Evaluate() const;

private:
    TrustSettings m_settings;
    std::vector<Certificate> m_certificates;
    std::vector<TrustPolicy> m_policies;
    bool m_networkFetchAllowed = false;
    unsigned m_options = 0;
};

}  // namespace Platform::CodeSigning
