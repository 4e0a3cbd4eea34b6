#include "platform/CodeSigning/ChainVerifier.h"

#include "Utils/Log/QelLog.h"
#include "platform/CodeSigning/CrlFile.h"
#include "platform/CodeSigning/FileBytes.h"
#include "platform/CodeSigning/OpenSslHandles.h"
#include "platform/Http/HttpTransport.h"

#include <algorithm>

namespace Platform::CodeSigning {

namespace {

constexpr int kMaxFetchedIssuers = 8;
// The largest CRL or issuer certificate read, fetched or from the CRL folder.
constexpr size_t kMaxFetchedBytes = 16 * 1024 * 1024;

std::vector<std::string> AccessUris(X509* x509, int nid)
{
    std::vector<std::string> uris;
    auto append = [&uris](const GENERAL_NAME* name) {
        if (name->type == GEN_URI) {
            const ASN1_STRING* uri = name->d.uniformResourceIdentifier;
            uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                static_cast<size_t>(ASN1_STRING_length(uri)));
        }
    };
    if (nid == NID_crl_distribution_points) {
        auto* points = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x509, nid, nullptr, nullptr));
        for (int i = 0; points != nullptr && i < sk_DIST_POINT_num(points); ++i) {
            const DIST_POINT* point = sk_DIST_POINT_value(points, i);
            if (point->distpoint != nullptr && point->distpoint->type == 0) {
                for (int j = 0; j < sk_GENERAL_NAME_num(point->distpoint->name.fullname); ++j) {
                    append(sk_GENERAL_NAME_value(point->distpoint->name.fullname, j));
                }
            }
        }
        CRL_DIST_POINTS_free(points);
    } else {
        auto* access = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x509, NID_info_access, nullptr, nullptr));
        for (int i = 0; access != nullptr && i < sk_ACCESS_DESCRIPTION_num(access); ++i) {
            const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access, i);
            if (OBJ_obj2nid(description->method) == NID_ad_ca_issuers) {
                append(description->location);
            }
        }
        AUTHORITY_INFO_ACCESS_free(access);
    }
    ERR_clear_error();
    return uris;
}

// The reason given for bytes that hold no CRL, read or fetched.
constexpr const char* kNotACrl = "it is not a CRL in PEM or DER form";

// A CRL that is not read leaves revocation unchecked against it: an
// administrator sees which, and why.
void WarnCrlSkipped(const std::string& where, const std::string& why)
{
    QEL_LOG(WARNING, "SECURITY") << "The CRL '" << where << "' is skipped: " << why
                                 << "; revocation is not checked against it";
}

void WarnCrlReadInPart(const std::string& where, const std::string& part)
{
    QEL_LOG(WARNING, "SECURITY") << "The CRL '" << where << "' is read in part: " << part
                                 << "; revocation is not checked against it";
}

// A file or answer whose bytes are not all accounted for (CrlFile.h), or a
// file of the CRL folder that is not read at all: where, and the first part
// that is not, for people.
struct NotReadToItsEnd {
    std::string where;
    std::string part;
};

// What one verification keeps beside its check: the files and answers not
// read to their end, from the CRL folder and from distribution points
// (LookUpCrls adds to it while OpenSSL verifies).
struct Verification {
    const ChainCheck& check;
    std::vector<NotReadToItsEnd> notReadToItsEnd;
};

void AddNotReadToItsEnd(
    std::vector<NotReadToItsEnd>& notReadToItsEnd, const std::string& where, const std::string& part)
{
    const bool known = std::any_of(notReadToItsEnd.begin(), notReadToItsEnd.end(),
        [&where](const NotReadToItsEnd& file) { return file.where == where; });
    if (!known) {
        notReadToItsEnd.push_back({where, part});
    }
}

// Adds to crls every complete CRL of a file or answer (see CrlFile.h for how
// its bytes are read). Bytes with none are skipped whole; beside CRLs that
// are used, each part that is not is named.
// A revocation read is a revocation: the CRLs read are used even where the
// bytes are not all accounted for. Those bytes may hide a newer CRL of an
// issuer, which would decide instead of the older ones read, so they are
// added to notReadToItsEnd (VerifyChain fails required revocation then).
void AddCrls(const std::string& where, const std::string& bytes, STACK_OF(X509_CRL) * crls,
    std::vector<NotReadToItsEnd>& notReadToItsEnd)
{
    CrlFileContents contents = ReadCrlFile(bytes);
    if (contents.notAccountedFor) {
        AddNotReadToItsEnd(notReadToItsEnd, where, *contents.notAccountedFor);
    }
    if (contents.crls.empty()) {
        WarnCrlSkipped(where, contents.OnlyDeltasNotUsed() ? "it holds only delta CRLs, which are not used" : kNotACrl);
        return;
    }
    for (const std::string& part : contents.notUsed) {
        WarnCrlReadInPart(where, part);
    }
    if (contents.moreNotUsed > 0) {
        WarnCrlReadInPart(where, std::to_string(contents.moreNotUsed) + " more parts are not used");
    }
    for (Ssl::Crl& crl : contents.crls) {
        sk_X509_CRL_push(crls, crl.release());
    }
}

// A file that is not read at all could hold the newest CRL of an issuer as
// well: it is skipped, and where revocation is required it is not trusted
// to hold none. So is a folder that cannot be listed (missing, not a
// folder), whatever files it has. Hidden files (names that start with ".":
// a .DS_Store, AppleDouble "._" files, an editor's swap files) are not CRL
// files: they are skipped unread, and so are the files a Windows share
// leaves in a folder it shows (desktop.ini, Thumbs.db).
Ssl::CrlStack ReadCrlFolder(const std::filesystem::path& folder, std::vector<NotReadToItsEnd>& notReadToItsEnd)
{
    Ssl::CrlStack crls(sk_X509_CRL_new_null());
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string where = entry->path().string();
        const std::string name = entry->path().filename().string();
        if (name.starts_with('.')) {
            WarnCrlSkipped(where, "it is a hidden file (its name starts with '.')");
            continue;
        }
        if (name == "desktop.ini" || name == "Thumbs.db") {
            WarnCrlSkipped(where, "it is a hidden file of a Windows share");
            continue;
        }
        // Links are followed; anything but a regular file is never opened.
        std::error_code statusError;
        if (entry->status(statusError).type() != std::filesystem::file_type::regular) {
            WarnCrlSkipped(where, statusError ? "it cannot be read" : "it is not a regular file");
            if (statusError) {
                AddNotReadToItsEnd(notReadToItsEnd, where, "it cannot be read");
            }
            continue;
        }
        const auto bytes = ReadFileBytes(entry->path(), kMaxFetchedBytes);
        if (bytes.has_error()) {
            const std::string why = bytes.get_error() == FileReadFailure::TooLarge
                ? "it is larger than " + std::to_string(kMaxFetchedBytes) + " bytes"
                : "it cannot be read";
            WarnCrlSkipped(where, why);
            AddNotReadToItsEnd(notReadToItsEnd, where, why);
        } else {
            AddCrls(where, bytes.get_value(), crls.get(), notReadToItsEnd);
        }
    }
    if (error) {
        const std::string why = "the folder cannot be read (" + error.message() + ")";
        WarnCrlSkipped(folder.string(), why);
        AddNotReadToItsEnd(notReadToItsEnd, folder.string(), why);
    }
    return crls;
}

// Called by OpenSSL when the given CRLs hold none for the certificate being
// checked: the CRLs at its distribution points.
STACK_OF(X509_CRL) * LookUpCrls(const X509_STORE_CTX* ctx, const X509_NAME*)
{
    auto* verification = static_cast<Verification*>(X509_STORE_CTX_get_app_data(const_cast<X509_STORE_CTX*>(ctx)));
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    if (verification == nullptr || !verification->check.fetchCrls || current == nullptr) {
        return nullptr;
    }
    Ssl::CrlStack crls(sk_X509_CRL_new_null());
    for (const std::string& uri : AccessUris(current, NID_crl_distribution_points)) {
        const auto bytes = FetchUrl(uri);
        if (bytes.has_error()) {
            WarnCrlSkipped(uri, bytes.get_error());
        } else {
            AddCrls(uri, bytes.get_value(), crls.get(), verification->notReadToItsEnd);
        }
    }
    return sk_X509_CRL_num(crls.get()) > 0 ? crls.release() : nullptr;
}

bool IsMissingCrl(X509_STORE_CTX* ctx)
{
    const int error = X509_STORE_CTX_get_error(ctx);
    return error == X509_V_ERR_UNABLE_TO_GET_CRL || error == X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER;
}

// Anchors are trusted as they are: no CRL is asked of the last certificate
// of the chain.
int AnchorNeedsNoCrl(int ok, X509_STORE_CTX* ctx)
{
    const int last = sk_X509_num(X509_STORE_CTX_get0_chain(ctx)) - 1;
    if (!ok && IsMissingCrl(ctx) && X509_STORE_CTX_get_error_depth(ctx) == last) {
        return 1;
    }
    return ok;
}

int BestEffortRevocation(int ok, X509_STORE_CTX* ctx)
{
    return !ok && IsMissingCrl(ctx) ? 1 : ok;
}

bool Issues(X509* issuer, X509* subject)
{
    return X509_check_issued(issuer, subject) == X509_V_OK;
}

// Adds to `intermediates` the issuers that neither they nor the anchors hold,
// from the caIssuers addresses, one level after another.
void FetchMissingIssuers(const Certificate& leaf, const ChainCheck& check, std::vector<Certificate>& intermediates)
{
    X509* current = leaf.Native();
    for (int fetched = 0; fetched < kMaxFetchedIssuers; ++fetched) {
        if (Issues(current, current)) {
            return;
        }
        for (const Certificate& anchor : check.anchors) {
            if (Issues(anchor.Native(), current)) {
                return;
            }
        }
        X509* next = nullptr;
        for (const Certificate& intermediate : intermediates) {
            if (Issues(intermediate.Native(), current)) {
                next = intermediate.Native();
                break;
            }
        }
        if (next == nullptr) {
            for (const std::string& uri : AccessUris(current, NID_info_access)) {
                const auto bytes = FetchUrl(uri);
                if (bytes.has_error()) {
                    continue;
                }
                const auto certificates = Certificate::FromPemOrDer(bytes.get_value());
                if (certificates.has_value() && Issues(certificates->front().Native(), current)) {
                    intermediates.push_back(certificates->front());
                    next = certificates->front().Native();
                    break;
                }
            }
        }
        if (next == nullptr || next == current) {
            return;
        }
        current = next;
    }
}

}  // namespace

util::ValueOrError<std::string> FetchUrl(const std::string& url)
{
    HttpTransport::Options options;
    options.connectTimeout = std::chrono::seconds(10);
    options.idleTimeout = std::chrono::seconds(10);
    options.maxRedirects = 5;
    options.maxBodyBytes = kMaxFetchedBytes;
    HttpTransport transport(options);
    HttpTransport::Outcome outcome = transport.Perform({HttpTransport::Method::Get, url, {}, {}});
    if (outcome.has_error()) {
        return util::MakeError(outcome.get_error().description);
    }
    if (outcome->status != 200) {
        return util::MakeError("the status is " + std::to_string(outcome->status));
    }
    return std::move(outcome).get_value().body;
}

util::VoidOrError VerifyChain(
    const Certificate& leaf, const std::vector<Certificate>& intermediates, const ChainCheck& check)
{
    Ssl::Store store(X509_STORE_new());
    for (const Certificate& anchor : check.anchors) {
        X509_STORE_add_cert(store.get(), anchor.Native());
    }
    if (check.useSystemStore) {
        X509_STORE_set_default_paths(store.get());
    }
    ERR_clear_error();
    X509_STORE_set_lookup_crls(store.get(), LookUpCrls);

    std::vector<Certificate> untrusted = intermediates;
    if (check.fetchIssuers) {
        FetchMissingIssuers(leaf, check, untrusted);
    }
    Ssl::CertStack untrustedStack(sk_X509_new_null());
    for (const Certificate& certificate : untrusted) {
        X509_up_ref(certificate.Native());
        sk_X509_push(untrustedStack.get(), certificate.Native());
    }

    Ssl::StoreCtx ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.Native(), untrustedStack.get()) != 1) {
        return util::MakeError(Ssl::LastError("cannot set up certificate verification"));
    }
    Verification verification{check, {}};
    X509_STORE_CTX_set_app_data(ctx.get(), &verification);
    Ssl::CrlStack folderCrls;
    if (check.revocation != RevocationCheck::None) {
        X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        if (check.crlFolder) {
            folderCrls = ReadCrlFolder(*check.crlFolder, verification.notReadToItsEnd);
            X509_STORE_CTX_set0_crls(ctx.get(), folderCrls.get());
        }
        X509_STORE_CTX_set_verify_cb(
            ctx.get(), check.revocation == RevocationCheck::BestEffort ? BestEffortRevocation : AnchorNeedsNoCrl);
    }
    if (check.sslServer) {
        X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    }
    if (check.host) {
        X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx.get()), check.host->c_str(), check.host->size());
    }
    const bool verified = X509_verify_cert(ctx.get()) == 1;
    const std::string failure = verified ? "" : X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    ERR_clear_error();
    // A chain the CRLs read pass, or one for which no CRL was found, could
    // be refused by what was not read.
    if (check.revocation == RevocationCheck::Required && (verified || IsMissingCrl(ctx.get()))) {
        for (const NotReadToItsEnd& file : verification.notReadToItsEnd) {
            QEL_LOG(WARNING, "SECURITY") << "The CRL '" << file.where
                                         << "' is not read to its end, so revocation cannot be checked as required: "
                                         << file.part;
        }
    }
    if (!verified) {
        return util::MakeError(failure);
    }
    if (check.revocation == RevocationCheck::Required && !verification.notReadToItsEnd.empty()) {
        return util::MakeError(X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_CRL));
    }
    return util::Success();
}

}  // namespace Platform::CodeSigning
