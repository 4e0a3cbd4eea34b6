#pragma once

// Whether an application bundle or executable is validly signed by the
// maker: the bundle requirement ("anchor apple generic and anchor trusted
// and certificate leaf[subject.CN]=" and the maker's certificate name in
// double quotes), every file of the bundle checked.

#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"

#include <string>

namespace Security {

std::string BundleRequirement(const std::string& makerCertificateName);

// Without the code-signing service it fails with "Failed to initialize mac
// signature evaluator".
util::VoidOrError VerifyAppSignature(const Base::FilePath& path);

// The check unless "verifyApplicationSignature" is off; then it logs
// "Signature verification for '<path>' was disabled" (INFO, SECURITY) and
// succeeds without looking at the path.
util::VoidOrError VerifyAppSignatureUnlessDisabled(const Base::FilePath& path, bool verifyApplicationSignature);

// The configuration form: any configuration with
// GetVerifyApplicationSignature().
template <typename Config>
util::VoidOrError VerifyAppSignature(const Base::FilePath& path, const Config& config)
{
    return VerifyAppSignatureUnlessDisabled(path, config.GetVerifyApplicationSignature());
}

}  // namespace Security
