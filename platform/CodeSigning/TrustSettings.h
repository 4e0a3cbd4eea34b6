#pragma once

// What the code-signing checks trust, as one build of the program ships it.
// The values are files in the program bundle's Contents/Resources, so that a
// build for another maker changes files, not code:
//
//   CodeSigning/PlatformAnchors.pem   the maker's code-signing roots (PEM)
//   CodeSigning/TrustedAnchors.pem    further code-signing anchors (PEM,
//                                     optional; platform anchors count too)
//   CodeSigning/CRLs/                 CRLs (PEM or DER) consulted before a
//                                     certificate's distribution point
//                                     (optional)
//   CodeSigning/MakerCertificateName  the common name of the maker's
//                                     code-signing certificate (UTF-8, one
//                                     line)

#include "platform/CodeSigning/Certificate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::CodeSigning {

struct TrustSettings {
    std::vector<Certificate> platformAnchors;
    std::vector<Certificate> trustedAnchors;
    std::optional<std::filesystem::path> crlFolder;
    std::string makerCertificateName;

    // The settings in a Resources folder; fails, saying what is missing or
    // damaged, when a required file is absent or unreadable.
    static util::ValueOrError<TrustSettings> LoadFromResources(const std::filesystem::path& resources);
};

}  // namespace Platform::CodeSigning
