/*
 * Loads a signing identity from PEM files and makes detached CMS signatures with it. Signing a
 * bundle takes the resource text made for it, signs that text in memory, and then writes both into
 * the bundle. Each step returns its error at once, so nothing is written unless the signature was
 * made.
 */
#include "platform/CodeSigning/Signer.h"

#include "platform/CodeSigning/CodeResources.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"

#include <openssl/pem.h>

#include <fstream>

namespace Platform::CodeSigning {

namespace {

util::VoidOrError WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only then.
    out.close();
    if (!out) {
        return util::MakeError("cannot write " + path.string());
    }
    return util::Success();
}

}  // namespace

util::ValueOrError<SigningIdentity> SigningIdentity::FromPemFiles(const std::filesystem::path& certificate,
    const std::filesystem::path& key, const std::vector<std::filesystem::path>& intermediates)
{
    auto certificates = Certificate::ReadFile(certificate);
    if (certificates.has_error()) {
        return util::MakeError(certificates.get_error());
    }
    std::vector<Certificate> chain;
    for (const auto& path : intermediates) {
        auto read = Certificate::ReadFile(path);
        if (read.has_error()) {
            return util::MakeError(read.get_error());
        }
        chain.insert(chain.end(), read->begin(), read->end());
    }
    const auto read = ReadFileBytes(key, kMaxCredentialFileSize);
    // An unreadable key file becomes empty text and so ends in the same failure as a file that
    // holds no key.
    const std::string keyText = read.has_value() ? read.get_value() : std::string();
    Ssl::Bio bio = Ssl::MemoryReader(keyText);
    // With no callback and no passphrase given, OpenSSL's default callback asks for an encrypted
    // key's passphrase on the terminal.
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (privateKey == nullptr) {
        return util::MakeError(Ssl::LastError("no private key") + ": " + key.string());
    }
    // Only the first certificate read is the signer's; others from that file are not added to the
    // chain. The key is freed when the last copy of the shared pointer goes.
    return SigningIdentity(
        certificates->front(), std::shared_ptr<evp_pkey_st>(privateKey, EVP_PKEY_free), std::move(chain));
}

util::ValueOrError<std::string> SignData(const std::string& bytes, const SigningIdentity& identity)
{
    Ssl::CertStack chain(sk_X509_new_null());
    for (const Certificate& intermediate : identity.intermediates()) {
        // The stack's deleter drops one reference per certificate, so each gets an extra one here
        // and the identity keeps its own.
        X509_up_ref(intermediate.Native());
        sk_X509_push(chain.get(), intermediate.Native());
    }
    // CMS_PARTIAL leaves the structure open, so that the signer and the certificates can be added
    // before CMS_final digests the content and signs. CMS_BINARY keeps line endings from being
    // translated, so the digest covers the bytes exactly as given.
    Ssl::Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL));
    Ssl::Bio content = Ssl::MemoryReader(bytes);
    Ssl::Bio out(BIO_new(BIO_s_mem()));
    // The steps run in this order and stop at the first failure: signer, intermediates, final
    // signature, DER output. CMS_add1_cert takes its own reference, so the stack still owns its
    // certificates afterwards.
    const bool signedOk = cms &&
        CMS_add1_signer(cms.get(), identity.certificate().Native(), identity.key(), EVP_sha256(), CMS_BINARY) &&
        [&] {
            for (int i = 0; i < sk_X509_num(chain.get()); ++i) {
                if (CMS_add1_cert(cms.get(), sk_X509_value(chain.get(), i)) != 1) {
                    return false;
                }
            }
            return true;
        }() &&
        CMS_final(cms.get(), content.get(), nullptr, CMS_BINARY | CMS_DETACHED) == 1 &&
        i2d_CMS_bio(out.get(), cms.get()) == 1;
    if (!signedOk) {
        return util::MakeError(Ssl::LastError("signing failed"));
    }
    return Ssl::MemoryContents(out.get());
}

util::VoidOrError SignBundle(const std::filesystem::path& bundle, const SigningIdentity& identity)
{
    const util::ValueOrError<std::string> resources = CodeResources::Make(bundle);
    if (resources.has_error()) {
        return util::MakeError(resources.get_error());
    }
    // The same string is signed here and written below, so the signature covers exactly the bytes
    // of the resources file.
    const util::ValueOrError<std::string> signature = SignData(resources.get_value(), identity);
    if (signature.has_error()) {
        return util::MakeError(signature.get_error());
    }
    std::error_code code;
    // The return value is false for a folder that already exists, so the error code is what tells
    // a failure; signing a bundle again is no error.
    std::filesystem::create_directories(bundle / CodeResources::kSignatureFolder, code);
    if (code) {
        return util::MakeError(
            "cannot create " + (bundle / CodeResources::kSignatureFolder).string() + ": " + code.message());
    }
    const util::VoidOrError written = WriteBytes(bundle / CodeResources::kResourcesPath, resources.get_value());
    if (written.has_error()) {
        return written;
    }
    // Written last, once the resources it covers are in place.
    return WriteBytes(bundle / CodeResources::kSignaturePath, signature.get_value());
}

}  // namespace Platform::CodeSigning
