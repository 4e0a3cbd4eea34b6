/*
 * Parses X.509 certificates from bytes or files through OpenSSL and reads the names in them. Input
 * goes from ReadFile to FromPemOrDer, which hands it to FromDer or to the PEM reader; Adopt then
 * puts each parsed X509 under shared ownership. The parsing functions clear OpenSSL's error queue
 * before they return, so a failed parse leaves no stale error for a later caller.
 */
#include "platform/CodeSigning/Certificate.h"

#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"

#include <openssl/pem.h>

namespace Platform::CodeSigning {

namespace {

std::string NameEntryText(X509_NAME_ENTRY* entry)
{
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // A name that cannot be converted becomes an empty string, which CommonNames still lists, so
    // the later names keep their positions.
    if (length < 0) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// Copies by the stored length, not up to a NUL: "a.com\0.b.com" stays whole and cannot pass for
// "a.com".
std::string Asn1Text(const ASN1_STRING* text)
{
    return std::string(
        reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), static_cast<size_t>(ASN1_STRING_length(text)));
}

}  // namespace

// Takes over the caller's reference, so a borrowed pointer needs X509_up_ref first.
Certificate Certificate::Adopt(x509_st* x509)
{
    return Certificate(std::shared_ptr<x509_st>(x509, X509_free));
}

std::optional<Certificate> Certificate::FromDer(std::string_view der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = bytes;
    X509* x509 = d2i_X509(nullptr, &end, static_cast<long>(der.size()));
    ERR_clear_error();
    if (x509 == nullptr) {
        return std::nullopt;
    }
    // d2i_X509 moved `end` past what it parsed: a 900-byte certificate in 901 bytes stops one
    // short and is refused. Nothing owns x509 yet, hence the free by hand.
    if (end != bytes + der.size()) {
        X509_free(x509);
        return std::nullopt;
    }
    return Adopt(x509);
}

util::ValueOrError<std::vector<Certificate>> Certificate::FromPemOrDer(std::string_view text)
{
    if (text.find("-----BEGIN") == std::string_view::npos) {
        if (auto certificate = FromDer(text)) {
            return std::vector<Certificate>{*certificate};
        }
        return util::MakeError("not a PEM or DER certificate");
    }
    Ssl::Bio bio = Ssl::MemoryReader(text);
    std::vector<Certificate> certificates;
    while (X509* x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.push_back(Adopt(x509));
    }
    // The loop stops on a null both at the end of the text and at a damaged block; only the queued
    // reason tells them apart, so it is read before the queue is cleared. Two good certificates
    // followed by a damaged one fail as a whole.
    const unsigned long reason = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_REASON(reason) != PEM_R_NO_START_LINE || certificates.empty()) {
        return util::MakeError(
            certificates.empty() ? "no certificate in the PEM text" : "a damaged certificate in the PEM text");
    }
    return certificates;
}

util::ValueOrError<std::vector<Certificate>> Certificate::ReadFile(const std::filesystem::path& path)
{
    const auto text = ReadFileBytes(path, kMaxCredentialFileSize);
    if (text.has_error()) {
        return util::MakeError(text.get_error() == FileReadFailure::TooLarge
                ? path.string() + " is larger than " + std::to_string(kMaxCredentialFileSize) + " bytes"
                : "cannot open " + path.string());
    }
    auto certificates = FromPemOrDer(text.get_value());
    if (certificates.has_error()) {
        return util::MakeError(path.string() + ": " + certificates.get_error());
    }
    return certificates;
}

std::vector<std::string> Certificate::CommonNames() const
{
    std::vector<std::string> names;
    X509_NAME* subject = X509_get_subject_name(m_x509.get());
    // The search resumes after the index given, so -1 starts at the first entry: common names at 2
    // and 4 give 2, 4, then a negative index that ends the loop.
    for (int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) {
        names.push_back(NameEntryText(X509_NAME_get_entry(subject, index)));
    }
    return names;
}

std::optional<std::string> Certificate::FirstCommonName() const
{
    std::vector<std::string> names = CommonNames();
    if (names.empty()) {
        return std::nullopt;
    }
    return names.front();
}

std::optional<std::vector<std::string>> Certificate::SubjectAltNames() const
{
    Ssl::GeneralNames names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(m_x509.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!names) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (int index = 0; index < sk_GENERAL_NAME_num(names.get()); ++index) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), index);
        switch (name->type) {
        case GEN_DNS:
            texts.push_back(Asn1Text(name->d.dNSName));
            break;
        case GEN_URI:
            texts.push_back(Asn1Text(name->d.uniformResourceIdentifier));
            break;
        case GEN_EMAIL:
            texts.push_back(Asn1Text(name->d.rfc822Name));
            break;
        // Other kinds, such as IP addresses, are left out; an extension with nothing else gives an
        // empty list, not nullopt.
        default:
            break;
        }
    }
    return texts;
}

}  // namespace Platform::CodeSigning
