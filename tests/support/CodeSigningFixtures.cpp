/*
 * Makes signing material by running child programs and reading back the files they leave in one
 * folder. The constructor of CodeSigningFixtures runs the Python script first; the Make and bundle
 * methods then build on the keys and certificates it left, so a name passed to them must already
 * have its files in m_folder. The programs are started through RunProgram, which turns a failed
 * exit into an exception, so a result is read only after its program succeeded. PemBlock,
 * WithCrlsFieldPrimitive and CrlInPkcs12 work on bytes in memory and need no fixture object.
 */
#include "CodeSigningFixtures.h"

#include "FileText.h"
#include "TempFolder.h"
#include "Utils/Base/TextConversions.h"
#include "platform/CodeSigning/DerOutline.h"

#include <fcntl.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace TestSupport {

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // One check covers a failed open too, because writing to a stream that did not open leaves it
    // failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The bytes in hex, two lower-case digits each.
std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // A plain char may be signed: without the cast a byte of 0x80 or more could turn negative
        // and index before kDigits. The byte 0xa1 gives 'a' from its high half, then '1' from its
        // low one.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

// A DER element's header at `at`, read as the library reads one: where its
// contents start and end. Throws std::invalid_argument where there is no
// header of a definite length inside the bytes up to `within`.
struct DerSpan {
    // Both offsets count from the start of the whole DER string, not from the element, so they can
    // be passed straight back to DerSpanAt. The end is one past the last content byte.
    std::size_t contents;
    std::size_t end;
};
DerSpan DerSpanAt(const std::string& der, std::size_t at, std::size_t within)
{
    // The comparison comes first because within - at would wrap around for a position past the
    // limit. Cutting the view at `within` keeps a header from being read out of the bytes that
    // follow the parent element.
    const auto header = at < within
        ? Platform::CodeSigning::ReadDerHeader(std::string_view(der).substr(at, within - at))
        : std::nullopt;
    if (!header || !header->length) {
        throw std::invalid_argument("no DER element of a definite length at " + std::to_string(at));
    }
    // For the header `30 82 0a 24` at 0, the size is 4 and the length 0x0a24 = 2596, so the
    // contents start at 4 and end at 2600.
    return {at + header->size, at + header->size + *header->length};
}

}  // namespace

long RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    // The argument array needs writable, null-terminated strings, hence the copies. All words are
    // in place before the first pointer is taken, since a later growth of the vector could move
    // the strings and leave the pointers dangling.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // The array was built before the fork, so the child goes to exec without allocating here. In a
    // process with several threads, a heap lock held by another thread at the fork could stay
    // locked in the child.
    if (pid == 0) {
        // Only standard output is silenced; the program's messages on standard error still reach
        // the test's output. The descriptor opened here closes at exec, while the copy dup2 makes
        // stays open.
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(devNull, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. Using _exit leaves the parent's exit handlers and its
        // copied, unflushed stdio buffers alone, and the code 127 makes the parent throw as for
        // any other failure.
        _exit(127);
    }
    int status = 0;
    struct rusage usage { };
    pid_t waited = 0;
    // A signal can interrupt the wait while the child still runs; without the retry the child
    // would be reported as failed and never be reaped.
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal counts as failed.
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed");
    }
    return usage.ru_maxrss;
}

std::vector<LibraryCrlDecode> LibraryCrlDecodes(const std::string& program, const std::vector<std::string>& crls)
{
    TempFolder folder;
    // The counts come back through a file because RunProgram discards standard output. Its path
    // goes first, followed by one file for each CRL, named "0", "1" and so on by index, which
    // keeps the order of `crls`.
    std::vector<std::string> arguments = {(folder.Path() / "counts").string()};
    for (std::size_t i = 0; i < crls.size(); ++i) {
        arguments.push_back((folder.Path() / std::to_string(i)).string());
        WriteFileText(arguments.back(), crls[i]);
    }
    RunProgram(program, arguments);
    std::ifstream counts(arguments.front());
    std::vector<LibraryCrlDecode> decodes;
    // Three fields separated by white space make one record, the first read as a bool and so
    // written 0 or 1. Reading stops at the first incomplete record, so the size of the answer
    // follows the file, not `crls`.
    for (LibraryCrlDecode decode; counts >> decode.whole >> decode.allocations >> decode.heldBytes;) {
        decodes.push_back(decode);
    }
    return decodes;
}

std::string PythonInterpreter()
{
    return QEL_TEST_PYTHON;
}

CodeSigningFixtures::CodeSigningFixtures(
    const std::filesystem::path& folder, const std::string& baseUrl, const std::filesystem::path& servedFolder)
    : m_folder(folder)
{
    RunProgram(PythonInterpreter(),
        {std::string(QEL_TEST_SUPPORT_DIR) + "/make_test_certs.py", "--code-signing", baseUrl, kMakerName,
            kCustomerHost, folder.string()});
    // Only CRLs and .cer files are copied, so the private keys stay out of the served folder. This
    // happens once: a CRL that MakeIntermediateCrl writes later is not copied by this class.
    // Overwriting lets a second fixture use the same served folder, where copy_file would
    // otherwise throw.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".crl" || extension == ".cer") {
            std::filesystem::copy_file(entry.path(), servedFolder / entry.path().filename(),
                std::filesystem::copy_options::overwrite_existing);
        }
    }
}

std::string CodeSigningFixtures::Der(const std::string& name) const
{
    return ReadFileText(m_folder / (name + ".der"));
}

Platform::CodeSigning::SigningIdentity CodeSigningFixtures::Identity(const std::string& leaf) const
{
    // The issuer follows from the leaf's name alone: "foreign-maker" gets "foreign-root", all
    // other names get "intermediate". A new leaf under another issuer needs its own case here.
    const std::string issuer = leaf == "foreign-maker" ? "foreign-root" : "intermediate";
    auto identity = Platform::CodeSigning::SigningIdentity::FromPemFiles(Pem(leaf), Key(leaf), {Pem(issuer)});
    if (identity.has_error()) {
        throw std::runtime_error("cannot read the identity " + leaf + ": " + identity.get_error());
    }
    return std::move(identity).get_value();
}

std::filesystem::path CodeSigningFixtures::MakeMakerWithCrlAt(
    const std::string& name, const std::vector<std::string>& crlUrls) const
{
    std::string points = "crlDistributionPoints=";
    for (const std::string& url : crlUrls) {
        // Two URLs a and b give "crlDistributionPoints=URI:a,URI:b". The first is recognised by
        // its address, not its text, so a URL repeated in the list still gets its comma.
        points += (&url == &crlUrls.front() ? "URI:" : ",URI:") + url;
    }
    // The key must be written first, as the next command reads it to make the certificate.
    RunProgram("openssl",
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", Key(name).string()});
    // With -CA and -CAkey the intermediate signs the certificate; `req -x509` alone would sign it
    // with its own key. It is valid for one day from now.
    RunProgram("openssl",
        {"req", "-x509", "-new", "-key", Key(name).string(), "-subj", std::string("/CN=") + kMakerName, "-CA",
            Pem("intermediate").string(), "-CAkey", Key("intermediate").string(), "-days", "1", "-set_serial", "100",
            "-addext", "basicConstraints=CA:FALSE", "-addext", "keyUsage=critical,digitalSignature", "-addext",
            "extendedKeyUsage=codeSigning", "-addext", points, "-out", Pem(name).string()});
    return Pem(name);
}

std::string CodeSigningFixtures::MakeCertificateNamed(
    const std::string& name, const std::string& commonName, std::optional<std::size_t> length) const
{
    std::vector<std::string> arguments = {std::string(QEL_TEST_SUPPORT_DIR) + "/make_test_certs.py", "--certificate",
        name, "/CN=" + commonName, m_folder.string()};
    if (length) {
        // The option goes in before the last argument, so the folder stays at the end as the
        // script is otherwise called.
        arguments.insert(arguments.end() - 1, {"--length", std::to_string(*length)});
    }
    RunProgram(PythonInterpreter(), arguments);
    std::string der = ReadFileText(m_folder / (name + ".der"));
    // A test that picks a length for its octets would silently try another case if the size were
    // off by even one byte.
    if (length && der.size() != *length) {
        throw std::runtime_error("the certificate " + name + " is " + std::to_string(der.size()) + " bytes long, not " +
            std::to_string(*length));
    }
    return der;
}

std::string CodeSigningFixtures::MakeIntermediateCrl(
    const std::string& name, int hoursOld, const std::string& revokedLeaf, const CrlShape& shape) const
{
    // Options set in the shape are inserted below, before the folder that ends the list. An
    // optional that is not set adds no option, which differs from one holding an empty string:
    // that one passes its option with empty hex.
    std::vector<std::string> arguments = {std::string(QEL_TEST_SUPPORT_DIR) + "/make_test_certs.py", "--crl",
        "intermediate", name, std::to_string(hoursOld), "--revoke", revokedLeaf, "--padding",
        std::to_string(shape.padding), "--kind", shape.delta ? "delta" : "complete", m_folder.string()};
    if (shape.length) {
        arguments.insert(arguments.end() - 1, {"--length", std::to_string(*shape.length)});
    }
    if (shape.carried) {
        arguments.insert(arguments.end() - 1, {"--carried-hex", Hex(*shape.carried)});
    }
    if (shape.entryCarried) {
        arguments.insert(arguments.end() - 1, {"--entry-carried-hex", Hex(*shape.entryCarried)});
    }
    if (shape.entryExtensions > 0) {
        arguments.insert(arguments.end() - 1, {"--entry-extensions", std::to_string(shape.entryExtensions)});
    }
    if (shape.value) {
        arguments.insert(arguments.end() - 1, {"--value-hex", Hex(*shape.value)});
    }
    // The octet becomes a string of one character so that Hex can write it: 0x10 is passed as
    // "10".
    if (shape.issuerTag) {
        arguments.insert(
            arguments.end() - 1, {"--issuer-tag", Hex(std::string(1, static_cast<char>(*shape.issuerTag)))});
    }
    RunProgram(PythonInterpreter(), arguments);
    return ReadFileText(m_folder / (name + ".crl"));
}

std::string CodeSigningFixtures::CertificateBundle(const std::vector<std::string>& names) const
{
    // Without -nocrl the command would expect a CRL on its standard input.
    return Pkcs7Bundle("bundle", {"-nocrl"}, names);
}

std::string CodeSigningFixtures::CrlBundle(
    const std::string& crlName, const std::vector<std::string>& certificateNames) const
{
    // The material's CRL files are DER, while the command reads PEM unless told otherwise. The
    // CRL's name is part of the file name, so bundles of different CRLs do not overwrite each
    // other.
    return Pkcs7Bundle(
        "crl-bundle-" + crlName, {"-inform", "DER", "-in", (m_folder / (crlName + ".crl")).string()}, certificateNames);
}

std::string CodeSigningFixtures::Pkcs7Bundle(const std::string& file, const std::vector<std::string>& crlArguments,
    const std::vector<std::string>& certificateNames) const
{
    std::string name = file;
    std::vector<std::string> arguments = {"crl2pkcs7"};
    arguments.insert(arguments.end(), crlArguments.begin(), crlArguments.end());
    arguments.insert(arguments.end(), {"-outform", "DER"});
    for (const std::string& certificate : certificateNames) {
        // The names join the file name in the order given: CrlBundle("old", {"root", "maker"})
        // writes crl-bundle-old-root-maker.p7b.
        name += "-" + certificate;
        arguments.insert(arguments.end(), {"-certfile", Pem(certificate).string()});
    }
    const std::filesystem::path bundle = m_folder / (name + ".p7b");
    arguments.insert(arguments.end(), {"-out", bundle.string()});
    RunProgram("openssl", arguments);
    return ReadFileText(bundle);
}

void CodeSigningFixtures::WriteResources(
    const std::filesystem::path& resources, const std::string& trustedAnchorName) const
{
    const std::filesystem::path folder = resources / "CodeSigning";
    std::filesystem::create_directories(folder);
    WriteText(folder / "PlatformAnchors.pem", ReadFileText(Pem("root")));
    if (!trustedAnchorName.empty()) {
        WriteText(folder / "TrustedAnchors.pem", ReadFileText(Pem(trustedAnchorName)));
    }
    WriteText(folder / "MakerCertificateName", std::string(kMakerName) + "\n");
}

std::string PemBlock(const std::string& label, const std::string& der)
{
    const std::string base64 = Base64Encode(der);
    std::string text = "-----BEGIN " + label + "-----\n";
    // The last line is simply shorter, as substr stops at the end: 100 characters give lines of 64
    // and 36. Empty input gives no line between the two markers.
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        text += base64.substr(at, 64) + "\n";
    }
    return text + "-----END " + label + "-----\n";
}

std::string WithCrlsFieldPrimitive(const std::string& pkcs7)
{
    // ContentInfo: SEQUENCE { contentType, [0] EXPLICIT SignedData }, and
    // SignedData: SEQUENCE { version, digestAlgorithms, contentInfo,
    // [0] certificates OPTIONAL, [1] crls OPTIONAL, signerInfos }.
    const DerSpan contentInfo = DerSpanAt(pkcs7, 0, pkcs7.size());
    // Siblings are reached through the end of the element before, children through the contents of
    // their parent.
    const DerSpan contentType = DerSpanAt(pkcs7, contentInfo.contents, contentInfo.end);
    const DerSpan explicitContent = DerSpanAt(pkcs7, contentType.end, contentInfo.end);
    const DerSpan signedData = DerSpanAt(pkcs7, explicitContent.contents, explicitContent.end);
    // Tags are compared only where an element starts, so a byte 0xa1 inside a certificate is not
    // taken for the field.
    for (std::size_t at = signedData.contents; at < signedData.end; at = DerSpanAt(pkcs7, at, signedData.end).end) {
        if (static_cast<unsigned char>(pkcs7[at]) == 0xa1) {
            std::string primitive = pkcs7;
            // Clearing the constructed bit 0x20 turns 0xa1 into 0x81. One octet replaces one, so
            // the enclosing lengths stay right.
            primitive[at] = '\x81';
            return primitive;
        }
    }
    throw std::invalid_argument("the PKCS#7 has no crls field");
}

std::string CrlInPkcs12(const std::string& crlDer)
{
    // The decoder advances the pointer it is given, so it gets one of its own.
    const auto* at = reinterpret_cast<const unsigned char*>(crlDer.data());
    const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(
        d2i_X509_CRL(nullptr, &at, static_cast<long>(crlDer.size())), X509_CRL_free);
    if (!crl) {
        throw std::runtime_error("the library does not read the CRL");
    }
    const auto freeBags = [](STACK_OF(PKCS12_SAFEBAG) * bags) {
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    };
    const std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype(freeBags)> bags(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create_crl(crl.get());
    // The stack owns the bag only once the push has succeeded; until then it is freed here, which
    // does nothing for a null bag.
    if (bag == nullptr || !bags || sk_PKCS12_SAFEBAG_push(bags.get(), bag) == 0) {
        PKCS12_SAFEBAG_free(bag);
        throw std::runtime_error("cannot make a crlBag");
    }
    const auto freeSafes = [](STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); };
    STACK_OF(PKCS7)* made = nullptr;
    // A safe_nid of -1: the SafeContents in a PKCS#7 data, not encrypted.
    const int added = PKCS12_add_safe(&made, bags.get(), -1, 0, nullptr);
    // Ownership is taken before the result is checked, so a stack left by a failed call is freed
    // too.
    const std::unique_ptr<STACK_OF(PKCS7), decltype(freeSafes)> safes(made, freeSafes);
    if (added == 0) {
        throw std::runtime_error("cannot make the SafeContents");
    }
    const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> pkcs12(PKCS12_add_safes(safes.get(), 0), PKCS12_free);
    // A null salt makes the library draw a random one, so two calls for the same CRL give
    // different bytes.
    if (!pkcs12 || PKCS12_set_mac(pkcs12.get(), "", 0, nullptr, 0, 2048, nullptr) == 0) {
        throw std::runtime_error("cannot make the PKCS#12");
    }
    // Given a null pointer, the encoder allocates the buffer itself, and it must be released with
    // OPENSSL_free once copied.
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &der);
    if (length <= 0) {
        throw std::runtime_error("cannot write the PKCS#12");
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::filesystem::path MakeSampleApp(const std::filesystem::path& parent)
{
    const std::filesystem::path bundle = parent / "Sample.app";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::filesystem::create_directories(bundle / "Contents" / "Resources");
    WriteText(bundle / "Contents" / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>Sample</string>"
        "<key>CFBundleVersion</key><string>1.2.3.4</string>"
        "</dict></plist>\n");
    const std::filesystem::path executable = bundle / "Contents" / "MacOS" / "Sample";
    WriteText(executable, "#!/bin/sh\necho sample\n");
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    WriteText(bundle / "Contents" / "Resources" / "greeting.txt", "Hello from Sample\n");
    // The target is relative to the link's own folder, so it still resolves after the bundle is
    // moved. Creating a link that exists throws, so `parent` must not hold an earlier Sample.app.
    std::filesystem::create_symlink("greeting.txt", bundle / "Contents" / "Resources" / "current");
    return bundle;
}

}  // namespace TestSupport
