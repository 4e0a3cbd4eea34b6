#pragma once

// One check of a bundle or executable against a requirement text. The
// objects it makes live as long as the evaluator.

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Security/MacSecApi.h"

#include <string>

namespace Security {

class MacSignatureEvaluator {
public:
    MacSignatureEvaluator(MacSecApi& macSecApi, Base::FilePath path, std::string requirement);

    // "Failed to initialize mac signature evaluator" when there is no code at
    // the path or the requirement text is refused.
    util::VoidOrError Initialize();
    // "Signature verification failed with error: <status>" unless valid;
    // the reason is logged (INFO, SECURITY).
    util::VoidOrError Evaluate() const;

private:
    MacSecApi& m_macSecApi;
    Base::FilePath m_path;
    std::string m_requirement;
    SecStaticCodeRef m_staticCode;
    SecRequirementRef m_requirementRef;
};

}  // namespace Security
