/*
 * Folds the settings, options and policies into one ChainCheck and hands it to VerifyChain, whose
 * result is the verdict. Evaluate builds the check anew on each call, so the network and option
 * setters count only when called before it. Policies are applied in list order to the same check,
 * so a later one overwrites what an earlier one of its kind set.
 */
#include "platform/CodeSigning/Trust.h"

#include "platform/CodeSigning/ChainVerifier.h"

namespace Platform::CodeSigning {

Trust::Trust(TrustSettings settings, std::vector<Certificate> certificates, std::vector<TrustPolicy> policies)
    : m_settings(std::move(settings)), m_certificates(std::move(certificates)), m_policies(std::move(policies))
{
}

util::VoidOrError Trust::Evaluate() const
{
    if (m_certificates.empty()) {
        return util::MakeError("no certificate to evaluate");
    }
    ChainCheck check;
    check.anchors = m_settings.platformAnchors;
    check.anchors.insert(check.anchors.end(), m_settings.trustedAnchors.begin(), m_settings.trustedAnchors.end());
    check.crlFolder = m_settings.crlFolder;
    check.fetchCrls = m_networkFetchAllowed;
    // Needs both: option bit 4 has no effect while network fetching is disallowed.
    check.fetchIssuers = m_networkFetchAllowed && (m_options & kOptionFetchIssuerFromNet) != 0;
    for (const TrustPolicy& policy : m_policies) {
        if (policy.kind == TrustPolicy::Kind::Revocation && (policy.revocationFlags & kRevocationCrl) != 0) {
            // Flags 2 alone give BestEffort; 10 (2 + 8), or 2 with option bit 16, give Required.
            const bool required = (policy.revocationFlags & kRevocationRequirePositive) != 0 ||
                (m_options & kOptionRequireRevocationPerCertificate) != 0;
            check.revocation = required ? RevocationCheck::Required : RevocationCheck::BestEffort;
        }
        if (policy.kind == TrustPolicy::Kind::Ssl) {
            check.useSystemStore = true;
            check.sslServer = policy.server;
            check.host = policy.host;
        }
    }
    // The emptiness check above makes front() valid; a single certificate gives an empty
    // intermediate list.
    return VerifyChain(m_certificates.front(), {m_certificates.begin() + 1, m_certificates.end()}, check);
}

}  // namespace Platform::CodeSigning
