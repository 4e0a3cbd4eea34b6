/*
 * Builds a TrustSettings from the CodeSigning folder under the given resources. The platform
 * anchors and the maker name are required, while the trusted anchors and the CRL folder are filled
 * in only when found. The first failure ends the load with its error, so a caller never gets
 * half-filled settings.
 */
#include "platform/CodeSigning/TrustSettings.h"

#include "platform/CodeSigning/FileBytes.h"

namespace Platform::CodeSigning {

namespace {

util::ValueOrError<std::string> ReadName(const std::filesystem::path& path)
{
    auto text = ReadFileBytes(path, kMaxCredentialFileSize);
    if (text.has_error()) {
        // Only the size limit gets its own message; any other read failure is reported as a file
        // that cannot be opened.
        return util::MakeError(text.get_error() == FileReadFailure::TooLarge
                ? path.string() + " is larger than " + std::to_string(kMaxCredentialFileSize) + " bytes"
                : "cannot open " + path.string());
    }
    std::string name = std::move(text).get_value();
    // Strips line endings from the end only: "Name\r\n" becomes "Name", while "A\nB\n" becomes
    // "A\nB" and is refused below.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    if (name.empty() || name.find('\n') != std::string::npos) {
        return util::MakeError(path.string() + " must hold one non-empty line");
    }
    return name;
}

}  // namespace

util::ValueOrError<TrustSettings> TrustSettings::LoadFromResources(const std::filesystem::path& resources)
{
    const std::filesystem::path folder = resources / "CodeSigning";
    TrustSettings settings;
    auto platformAnchors = Certificate::ReadFile(folder / "PlatformAnchors.pem");
    if (platformAnchors.has_error()) {
        return util::MakeError(platformAnchors.get_error());
    }
    settings.platformAnchors = std::move(platformAnchors).get_value();
    // With an error code these queries do not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ignored;
    if (std::filesystem::exists(folder / "TrustedAnchors.pem", ignored)) {
        auto trustedAnchors = Certificate::ReadFile(folder / "TrustedAnchors.pem");
        // Optional means it may be absent: a file that exists but fails to load fails the whole
        // load.
        if (trustedAnchors.has_error()) {
            return util::MakeError(trustedAnchors.get_error());
        }
        settings.trustedAnchors = std::move(trustedAnchors).get_value();
    }
    if (std::filesystem::is_directory(folder / "CRLs", ignored)) {
        settings.crlFolder = folder / "CRLs";
    }
    auto name = ReadName(folder / "MakerCertificateName");
    if (name.has_error()) {
        return util::MakeError(name.get_error());
    }
    settings.makerCertificateName = std::move(name).get_value();
    return settings;
}

}  // namespace Platform::CodeSigning
