#include "platform/CodeSigning/Signer.h"

#include "platform/CodeSigning/CodeResources.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"

#include <openssl/pem.h>

#include <fstream>

namespace Platform::CodeSigning {

namespace {

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

std::optional<SigningIdentity> SigningIdentity::FromPemFiles(const std::filesystem::path& certificate,
                                                             const std::filesystem::path& key,
                                                             const std::vector<std::filesystem::path>& intermediates,
                                                             std::string* error)
{
    auto certificates = Certificate::ReadFile(certificate, error);
    if (!certificates) {
        return std::nullopt;
    }
    std::vector<Certificate> chain;
    for (const auto& path : intermediates) {
        auto read = Certificate::ReadFile(path, error);
        if (!read) {
            return std::nullopt;
        }
        chain.insert(chain.end(), read->begin(), read->end());
    }
    const std::string keyText = ReadFileBytes(key).value_or(std::string());
    Ssl::Bio bio = Ssl::MemoryReader(keyText);
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (privateKey == nullptr) {
        *error = Ssl::LastError("no private key") + ": " + key.string();
        return std::nullopt;
    }
    return SigningIdentity(certificates->front(), std::shared_ptr<evp_pkey_st>(privateKey, EVP_PKEY_free),
                           std::move(chain));
}

std::optional<std::string> SignData(const std::string& bytes, const SigningIdentity& identity, std::string* error)
{
    Ssl::CertStack chain(sk_X509_new_null());
    for (const Certificate& intermediate : identity.intermediates()) {
        X509_up_ref(intermediate.Native());
        sk_X509_push(chain.get(), intermediate.Native());
    }
    Ssl::Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL));
    Ssl::Bio content = Ssl::MemoryReader(bytes);
    Ssl::Bio out(BIO_new(BIO_s_mem()));
    const bool signedOk =
        cms && CMS_add1_signer(cms.get(), identity.certificate().Native(), identity.key(), EVP_sha256(), CMS_BINARY) &&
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
        *error = Ssl::LastError("signing failed");
        return std::nullopt;
    }
    return Ssl::MemoryContents(out.get());
}

bool SignBundle(const std::filesystem::path& bundle, const SigningIdentity& identity, std::string* error)
{
    std::optional<std::string> resources = CodeResources::Make(bundle, error);
    if (!resources) {
        return false;
    }
    std::optional<std::string> signature = SignData(*resources, identity, error);
    if (!signature) {
        return false;
    }
    std::error_code code;
    std::filesystem::create_directories(bundle / CodeResources::kSignatureFolder, code);
    if (code) {
        *error = "cannot create " + (bundle / CodeResources::kSignatureFolder).string() + ": " + code.message();
        return false;
    }
    return WriteBytes(bundle / CodeResources::kResourcesPath, *resources, error) &&
           WriteBytes(bundle / CodeResources::kSignaturePath, *signature, error);
}

}  // namespace Platform::CodeSigning
