/*
 * Checks a path against a requirement that pins the leaf certificate's common name, taking the
 * maker's name and the evaluator's service from the same MacSecApi; the first step that fails ends
 * the check with its error.
 */
#include "Utils/Security/VerifyAppSignature.h"

#include "Utils/Log/QelLog.h"
#include "Utils/Security/MacSecApiFactory.h"
#include "Utils/Security/MacSignatureEvaluator.h"

namespace Security {

std::string BundleRequirement(const std::string& makerCertificateName)
{
    return "anchor apple generic and anchor trusted and certificate leaf[subject.CN]=\"" + makerCertificateName + "\"";
}

util::VoidOrError VerifyAppSignature(const Base::FilePath& path)
{
    MacSecApi* macSecApi = MacSecApiFactory::GetForContext();
    if (macSecApi == nullptr) {
        return util::MakeError("Failed to initialize mac signature evaluator");
    }
    MacSignatureEvaluator evaluator(*macSecApi, path, BundleRequirement(macSecApi->GetMakerCertificateName()));
    // Initialize comes first: Evaluate runs only once the path and the requirement text were
    // accepted, so a missing bundle is not reported as a bad signature.
    if (auto failure = util::PropagateError<util::VoidOrError>(evaluator.Initialize())) {
        return *failure;
    }
    return evaluator.Evaluate();
}

util::VoidOrError VerifyAppSignatureUnlessDisabled(const Base::FilePath& path, bool verifyApplicationSignature)
{
    if (verifyApplicationSignature) {
        return VerifyAppSignature(path);
    }
    QEL_LOG(INFO, "SECURITY") << "Signature verification for '" << path.AsUTF8() << "' was disabled";
    return util::Success();
}

}  // namespace Security
