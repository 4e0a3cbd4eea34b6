#pragma once

// The values the code-signing service passes around: the code-signing
// layer's objects behind shared handles (a null handle is "no object"),
// statuses (0 is success, failures are negative) and the flag values the
// checks use.

#include "platform/CodeSigning/Certificate.h"
#include "platform/CodeSigning/Requirement.h"
#include "platform/CodeSigning/StaticCode.h"
#include "platform/CodeSigning/Trust.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Security {

using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = Platform::CodeSigning::kStatusParameterInvalid;

using SecCSFlags = std::uint32_t;
inline constexpr SecCSFlags kSecCSDefaultFlags = 0;
inline constexpr SecCSFlags kSecCSCheckAllArchitectures = 1;
inline constexpr SecCSFlags kSecCSSigningInformation = 2;
inline constexpr SecCSFlags kSecCSStrictValidate = 16;

using SecRevocationFlags = unsigned;
using SecTrustOptionFlags = unsigned;

// A file URL: the absolute path of a file or folder.
using FileUrl = std::filesystem::path;

using SecCertificateRef = std::shared_ptr<const Platform::CodeSigning::Certificate>;
using SecCertificateArray = std::vector<SecCertificateRef>;
// One certificate or an array of them.
using SecCertificates = std::variant<SecCertificateRef, SecCertificateArray>;
using SecPolicyRef = std::shared_ptr<const Platform::CodeSigning::TrustPolicy>;
using SecTrustRef = std::shared_ptr<Platform::CodeSigning::Trust>;
using SecStaticCodeRef = std::shared_ptr<Platform::CodeSigning::StaticCode>;
using SecRequirementRef = std::shared_ptr<const Platform::CodeSigning::Requirement>;
// An error object: its description.
using CFErrorRef = std::shared_ptr<const std::string>;

// What SecCodeCopySigningInformation reports: the certificates of the
// signature, signer first; absent when the code is unsigned.
struct SigningInformation {
    std::optional<SecCertificateArray> certificates;
};

// What SecCertificateCopyValues reports: every subject common name (absent
// when there is none) and the DNS, URI and e-mail entries of the subject
// alternative name (absent without the extension), in order.
struct CertificateValues {
    std::optional<std::vector<std::string>> commonName;
    std::optional<std::vector<std::string>> subjectAltName;
};

// The description of an error object; "Unknown" when there is none.
std::string ErrorToString(const CFErrorRef& error);

}  // namespace Security
