/*
 * Gives each OpenSSL object a unique_ptr whose deleter calls that type's own free function, so
 * early returns release it. The helpers below move bytes into and out of memory BIOs and turn the
 * library's error queue into text. Nothing here checks for a failed creation: a handle may hold
 * null, which unique_ptr never passes to its deleter.
 */
#pragma once

// Owning handles of OpenSSL objects, for the code-signing layer's own use.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <string_view>

namespace Platform::CodeSigning::Ssl {

// Frees a whole chain of BIOs, not just the first one.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
// Drops one reference to each certificate as well as the stack itself, so whoever pushes a
// certificate must hand over a reference of its own.
struct CertStackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct CrlStackFree {
    void operator()(STACK_OF(X509_CRL) * stack) const { sk_X509_CRL_pop_free(stack, X509_CRL_free); }
};
struct CrlFree {
    void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
struct Pkcs7Free {
    void operator()(PKCS7* pkcs7) const { PKCS7_free(pkcs7); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct GeneralNamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

using Bio = std::unique_ptr<BIO, BioFree>;
using Cms = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using Store = std::unique_ptr<X509_STORE, StoreFree>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, StoreCtxFree>;
using CertStack = std::unique_ptr<STACK_OF(X509), CertStackFree>;
using CrlStack = std::unique_ptr<STACK_OF(X509_CRL), CrlStackFree>;
using Crl = std::unique_ptr<X509_CRL, CrlFree>;
using GeneralNames = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;
using Pkcs7 = std::unique_ptr<PKCS7, Pkcs7Free>;
using X509Certificate = std::unique_ptr<X509, X509Free>;

// A read-only memory BIO over bytes that outlive it.
inline Bio MemoryReader(std::string_view bytes)
{
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The bytes written to a memory BIO.
inline std::string MemoryContents(BIO* bio)
{
    char* data = nullptr;
    // The pointer is into the BIO's own buffer, so the bytes are copied out before the BIO can be
    // freed or written to again.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The first queued OpenSSL error as text (the queue is emptied), or fallback.
inline std::string LastError(const std::string& fallback)
{
    const unsigned long code = ERR_get_error();
    // Errors left in the queue would otherwise be reported as the cause of some later, unrelated
    // failure.
    ERR_clear_error();
    if (code == 0) {
        return fallback;
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

}  // namespace Platform::CodeSigning::Ssl
