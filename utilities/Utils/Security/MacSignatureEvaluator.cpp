/*
 * Checks one bundle against one requirement in two steps. Initialize opens the code and parses the
 * requirement, and Evaluate uses the two handles it filled, so it has to succeed first. The
 * service is held by reference and must outlive the evaluator.
 */
#include "Utils/Security/MacSignatureEvaluator.h"

#include "Utils/Log/QelLog.h"

namespace Security {

MacSignatureEvaluator::MacSignatureEvaluator(MacSecApi& macSecApi, Base::FilePath path, std::string requirement)
    : m_macSecApi(macSecApi), m_path(std::move(path)), m_requirement(std::move(requirement))
{
}

util::VoidOrError MacSignatureEvaluator::Initialize()
{
    const FileUrl url = m_path.AsUTF8();
    // Evaluation stops at the first failure, so an empty path never reaches the service; all three
    // causes share one text.
    if (url.empty() ||
        m_macSecApi.SecStaticCodeCreateWithPath(url, kSecCSDefaultFlags, &m_staticCode) != errSecSuccess ||
        m_macSecApi.SecRequirementCreateWithStringAndErrors(
            m_requirement, kSecCSDefaultFlags, nullptr, &m_requirementRef) != errSecSuccess) {
        return util::MakeError("Failed to initialize mac signature evaluator");
    }
    return util::Success();
}

util::VoidOrError MacSignatureEvaluator::Evaluate() const
{
    CFErrorRef error;
    const OSStatus status = m_macSecApi.SecStaticCodeCheckValidityWithErrors(
        m_staticCode, kSecCSCheckAllArchitectures, m_requirementRef, &error);
    if (status != errSecSuccess) {
        // The detailed reason goes only to the log; the caller gets the status number.
        QEL_LOG(INFO, "SECURITY") << "The signature check of '" << m_path.AsUTF8()
                                  << "' failed: " << ErrorToString(error);
        return util::MakeError("Signature verification failed with error: " + std::to_string(status));
    }
    return util::Success();
}

}  // namespace Security
