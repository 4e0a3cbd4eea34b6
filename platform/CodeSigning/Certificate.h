#pragma once

// An X.509 certificate, immutable and cheap to copy (copies share the
// parsed certificate).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Base/value_or_error.h"

struct x509_st;

namespace Platform::CodeSigning {

class Certificate {
public:
    // The certificate of DER bytes; nullopt when they are not exactly one
    // certificate.
    static std::optional<Certificate> FromDer(std::string_view der);
    // Every certificate of a PEM text (DER is accepted for one certificate).
    // Fails, saying why, when the text holds none or a damaged one; the
    // error of ReadFile names the file.
    static util::ValueOrError<std::vector<Certificate>> FromPemOrDer(std::string_view text);
    static util::ValueOrError<std::vector<Certificate>> ReadFile(const std::filesystem::path& path);

    // Every common name of the subject, in order.
    std::vector<std::string> CommonNames() const;
    // The first common name of the subject; nullopt when there is none.
    std::optional<std::string> FirstCommonName() const;
    // The DNS names, URIs and e-mail addresses of the subject alternative
    // name, in order; nullopt when the certificate has no such extension.
    std::optional<std::vector<std::string>> SubjectAltNames() const;

    // The layer's own access to the parsed certificate.
    x509_st* Native() const { return m_x509.get(); }
    static Certificate Adopt(x509_st* x509);

private:
    explicit Certificate(std::shared_ptr<x509_st> x509) : m_x509(std::move(x509)) { }

    std::shared_ptr<x509_st> m_x509;
};

}  // namespace Platform::CodeSigning
