#include "platform/CodeSigning/TrustSettings.h"

#include "platform/CodeSigning/FileBytes.h"

namespace Platform::CodeSigning {

namespace {

std::optional<std::string> ReadName(const std::filesystem::path& path, std::string* error)
{
    std::optional<std::string> text = ReadFileBytes(path);
    if (!text) {
        *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::string name = std::move(*text);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    if (name.empty() || name.find('\n') != std::string::npos) {
        *error = path.string() + " must hold one non-empty line";
        return std::nullopt;
    }
    return name;
}

}  // namespace

std::optional<TrustSettings> TrustSettings::LoadFromResources(const std::filesystem::path& resources,
                                                              std::string* error)
{
    const std::filesystem::path folder = resources / "CodeSigning";
    TrustSettings settings;
    auto platformAnchors = Certificate::ReadFile(folder / "PlatformAnchors.pem", error);
    if (!platformAnchors) {
        return std::nullopt;
    }
    settings.platformAnchors = std::move(*platformAnchors);
    std::error_code ignored;
    if (std::filesystem::exists(folder / "TrustedAnchors.pem", ignored)) {
        auto trustedAnchors = Certificate::ReadFile(folder / "TrustedAnchors.pem", error);
        if (!trustedAnchors) {
            return std::nullopt;
        }
        settings.trustedAnchors = std::move(*trustedAnchors);
    }
    if (std::filesystem::is_directory(folder / "CRLs", ignored)) {
        settings.crlFolder = folder / "CRLs";
    }
    auto name = ReadName(folder / "MakerCertificateName", error);
    if (!name) {
        return std::nullopt;
    }
    settings.makerCertificateName = std::move(*name);
    return settings;
}

}  // namespace Platform::CodeSigning
