#pragma once

// Code-signing material for tests, made at test time by make_test_certs.py
// (the openssl command): certificates, keys and CRLs of a platform root, an
// intermediate and the leaves that script lists, plus a small bundle to sign.
//
// The CRLs and issuer certificates are copied into a folder the caller
// serves at baseUrl (ReleaseServer::FilesFolder and HttpUrl("/files")), so
// every distribution point and caIssuers address of the material answers.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodeSigning/Signer.h"

namespace TestSupport {

class CodeSigningFixtures {
public:
    static constexpr const char* kMakerName = "Developer ID Application: Corvane Test (CVT0000001)";
    static constexpr const char* kCustomerHost = "customer.cvn.corvane";

    // Throws std::runtime_error when the material cannot be made.
    CodeSigningFixtures(
        const std::filesystem::path& folder, const std::string& baseUrl, const std::filesystem::path& servedFolder);

    // NAME.pem and NAME.key of the material ("root", "intermediate", "maker",
    // "maker-revoked", "other", "foreign-root", "foreign-maker", "customer",
    // "customer-san", "two-cn").
    std::filesystem::path Pem(const std::string& name) const { return m_folder / (name + ".pem"); }
    std::filesystem::path Key(const std::string& name) const { return m_folder / (name + ".key"); }
    // The DER bytes of the certificate NAME.
    std::string Der(const std::string& name) const;
    // The signing identity of a leaf with its issuer (throws when it cannot
    // be read).
    Platform::CodeSigning::SigningIdentity Identity(const std::string& leaf) const;

    // Makes NAME.pem and NAME.key: a leaf named and used as "maker", issued
    // by the intermediate, whose CRL distribution points are crlUrls. Every
    // such leaf has the serial number 100, so a CRL revoking one revokes
    // each. Returns NAME.pem.
    std::filesystem::path MakeMakerWithCrlAt(const std::string& name, const std::vector<std::string>& crlUrls) const;
    std::filesystem::path MakeMakerWithCrlAt(const std::string& name, const std::string& crlUrl) const
    {
        return MakeMakerWithCrlAt(name, std::vector<std::string>{crlUrl});
    }
    // Makes NAME.der: a certificate whose subject is "CN=<commonName>",
    // self-signed by the intermediate's key. When length is given, the
    // certificate is exactly this many bytes long (a non-critical extension,
    // 1.3.6.1.4.1.32473.3, holds the zero bytes that take it there), so that
    // its length octets can be chosen: 2600 bytes are `30 82 0a 24`. Returns
    // its DER bytes; throws std::runtime_error when it cannot be made.
    std::string MakeCertificateNamed(
        const std::string& name, const std::string& commonName, std::optional<std::size_t> length = std::nullopt) const;

    struct CrlShape {
        // A delta CRL: it carries the critical Delta CRL Indicator.
        bool delta = false;
        // This many more serial numbers revoked, made up, to make it large.
        int padding = 0;
        // When given, the CRL is exactly this many bytes long (the padding
        // is then chosen to make it so).
        std::optional<std::size_t> length{};
        // Bytes the CRL holds: in a non-critical extension of its own
        // (1.3.6.1.4.1.32473.1), and in one of revokedLeaf's entry
        // (1.3.6.1.4.1.32473.2). Each extension's value is an OCTET STRING
        // of the bytes; the CRL is signed as any other.
        std::optional<std::string> carried{};
        std::optional<std::string> entryCarried{};
        // This many extensions in every revoked entry (the padding's too),
        // each of 9 bytes: the OID 1.2.3.4 and an empty OCTET STRING, not
        // critical. The CRL is signed as any other.
        int entryExtensions = 0;
        // When given, the CRL holds a non-critical extension of its own
        // (1.3.6.1.4.1.32473.4) whose value is these bytes as they are.
        std::optional<std::string> value{};
        // When given, the CRL's issuer Name is written with this tag octet
        // (0x10: a SEQUENCE in the primitive form), and the CRL is signed
        // again.
        std::optional<unsigned char> issuerTag{};
    };
    // Makes NAME.crl (DER): a CRL of the intermediate issued hoursOld hours
    // ago and due a day from now, revoking the certificate revokedLeaf (a
    // NAME of the material). Returns its bytes.
    std::string MakeIntermediateCrl(
        const std::string& name, int hoursOld, const std::string& revokedLeaf, const CrlShape& shape) const;
    std::string MakeIntermediateCrl(const std::string& name, int hoursOld, const std::string& revokedLeaf) const
    {
        return MakeIntermediateCrl(name, hoursOld, revokedLeaf, CrlShape{});
    }

    // The DER of a PKCS#7 bundle of the certificates NAME.pem of the material
    // (`openssl crl2pkcs7 -nocrl`: a SignedData with no signer), as a .p7b
    // file holds it.
    std::string CertificateBundle(const std::vector<std::string>& names) const;
    // The DER of a PKCS#7 bundle of the CRL NAME.crl of the material (one
    // MakeIntermediateCrl made, or "root", "intermediate") and the
    // certificates NAME.pem named, as `openssl crl2pkcs7` writes a .p7b
    // (a SignedData with no signer; its PEM form is PemBlock("PKCS7", ...)).
    std::string CrlBundle(const std::string& crlName, const std::vector<std::string>& certificateNames = {}) const;

    // Writes Resources/CodeSigning: the root as platform anchor, the maker
    // name, and the certificate trustedAnchorName as trusted anchor
    // when given.
    void WriteResources(const std::filesystem::path& resources, const std::string& trustedAnchorName = {}) const;

private:
    // The DER of `openssl crl2pkcs7` with `crlArguments` and the certificates
    // NAME.pem named, written to <file>[-<name>...].p7b.
    std::string Pkcs7Bundle(const std::string& file, const std::vector<std::string>& crlArguments,
        const std::vector<std::string>& certificateNames) const;

    std::filesystem::path m_folder;
};

// A PEM block of DER bytes, in lines of 64 characters.
std::string PemBlock(const std::string& label, const std::string& der);

// The DER of a PKCS#7 SignedData (as CrlBundle makes) with its crls field,
// [1] IMPLICIT SET OF, written in the primitive form: tag 0x81 for 0xa1,
// the rest unchanged. Throws std::invalid_argument when it has no such field.
std::string WithCrlsFieldPrimitive(const std::string& pkcs7);

// The DER of a PKCS#12 whose one SafeContents, not encrypted, holds the CRL
// (DER) in a crlBag, with a MAC of the empty password; its PEM form is
// PemBlock("PKCS12", ...). Throws std::runtime_error when the library does
// not read the CRL or cannot make it.
std::string CrlInPkcs12(const std::string& crlDer);

// Makes <parent>/Sample.app: Contents/Info.plist, an executable
// Contents/MacOS/Sample, a resource Contents/Resources/greeting.txt and a
// link Contents/Resources/current -> greeting.txt. Returns its path.
std::filesystem::path MakeSampleApp(const std::filesystem::path& parent);

// Runs a program with arguments (no shell) and waits; throws
// std::runtime_error when it cannot run or exits with a failure. Answers the
// child's peak resident set in KiB, which counts the pages of this process
// resident when it was started.
long RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// What the library's decode (d2i_X509_CRL) of the DER of a CRL made, as the
// program crl_allocations counts it in a process of its own.
struct LibraryCrlDecode {
    // It decoded the bytes whole.
    bool whole = false;
    // The allocations the decode made.
    long allocations = 0;
    // The bytes the library holds for the CRL decoded, as the allocator
    // hands them out.
    long heldBytes = 0;
};

// The decodes of `crls`, each alone, by the program crl_allocations at
// `program` (the test executables know its path as CRL_ALLOCATIONS).
std::vector<LibraryCrlDecode> LibraryCrlDecodes(const std::string& program, const std::vector<std::string>& crls);

// The Python interpreter the tests run: the one "python3" started when the
// build was configured, by its own path.
std::string PythonInterpreter();

}  // namespace TestSupport
