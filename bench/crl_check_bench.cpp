// What the chain check's CRL reading costs, shape by shape. For each shape
// and size the benchmark writes the shape as one file into a CRL folder that
// also holds the issuer's real CRL and the root's, and checks the maker
// certificate of the test material with the intermediate and the root as
// anchor (CRLs from the folder only, no fetching), once with best-effort and
// once with required revocation. Each row runs in a forked child; for each
// mode it gives the user-space instructions of the check (perf_event_open;
// where the machine has no counter, the thread's CPU time instead, as the
// header says), the wall time and the verdict. The child's peak resident
// size less that of a child checking with an empty file is the row's memory.
//
// Rows: an ordinary folder (a PEM bundle of a few certificates), real CRLs of
// the issuer of about 1 MB and 16 MiB, and at 1, 4 and 16 MiB copies of the
// issuer's real CRL (the baseline), every unit of the CRL file tests' linear
// work check repeated, many distinct CRLs of the issuer, CRLs whose 1 MB Name
// holds a BEGIN line, SEQUENCEs nested to share their last byte (each holding
// a small certificate PEM block, then the next; plain, and with a CRL's
// outline), CRLs nested in each other's signature before dash lines (one
// for every 32 KiB, so that each size is made alike; sharing their last
// byte, and each ending a byte after the next), a CRL whose issuing
// distribution point lists 2-byte names and one whose entries carry 7-byte
// extensions; then the shapes the CRL file tests' cost check reads beside
// copies of a CRL (SEQUENCEs of letters before one control byte, CRLs
// nested a byte apart before a line with no line end, SEQUENCEs one byte
// past a shared OCTET STRING, deep SEQUENCE chains) and the costliest file
// of that check's search of files composed at random (its seed, a fixed
// file). The hand-made CRLs' signatures are made up (reading does not check
// them) and they are older than the issuer's real CRL, which decides; their
// issuer is the intermediate's name.
// HostileCrlShapes also gives, at each size: a certificate block whose
// SEQUENCEs each hop to one high tag number header of 0x80s; lines whose
// outlines reach one such header, and lines nested in each other's
// primitives before one; primitive SEQUENCEs nested 32 deep past their
// unit; OCTET STRINGs at every even offset; distinct 22-byte CRLs; and a
// PKCS#7 of those CRLs, in DER and in a PEM PKCS7 block.
//
// Each row also runs, in a child of its own, OpenSSL's own reading and
// check of the same files (MeasuredOpenSslCheck: X509_load_crl_file of each
// file, PEM, else one DER CRL; X509_verify_cert with the same flags), and
// sets each mode's whole cost beside it (x-ssl).
//
// Instructions: where perf_event_open opens a counter of user-space
// instructions (a PMU the kernel lets this process count; perf_event_paranoid
// 2 or lower), the cost columns are instructions. Where it does not (a
// virtual machine or container without one: the header line says so), they
// are CPU microseconds; count instructions with callgrind instead, one row
// at a time (one command line):
//   valgrind --tool=callgrind --toggle-collect='*MeasuredCheck*'
//       --toggle-collect='*MeasuredOpenSslCheck*' --callgrind-out-file=cg.%p
//       crl_check_bench CACHE --only TEXT --sizes 1 --repeat 1
// Each forked child (valgrind follows them) writes its own cg.PID, the PID
// named on the row's line of the standard error; callgrind_annotate cg.PID
// prints its "PROGRAM TOTALS". A child's count starts with what the parent
// counted before the fork (its warm-up checks), so a row's checks are its
// child's count less that of a child that writes a shape (the one just
// before it, whose PID is one lower): the chain check's child counts both
// modes, the OpenSSL child (the next PID) its one check.
//
// Usage: crl_check_bench CACHE_FOLDER [--only TEXT]... [--sizes 1,4,16]
//                        [--repeat N] [--tsv FILE] [--write-shapes FOLDER]
// CACHE_FOLDER keeps the test material and the CRLs made with openssl,
// remade when older than 20 hours: the CRLs are due a day after they are
// made. --only keeps the rows whose shape names hold one of the texts (the
// empty file and the copies of a CRL always run), --sizes the sizes in MiB of
// the sized shapes, --repeat the checks of each mode per row (the least cost
// counts; 3 by default, once where a check takes a second). --tsv also
// writes every figure, tab-separated. --write-shapes writes the rows' files
// into a folder instead of measuring. The exit status is 1 when a row could
// not be measured.

#include "platform/CodeSigning/Certificate.h"
#include "platform/CodeSigning/ChainVerifier.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "ForkedChild.h"
#include "HostileCrlUnits.h"
#include "TempFolder.h"

#include <fcntl.h>
#include <linux/perf_event.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace CS = Platform::CodeSigning;
using TestSupport::DerElement;
using TestSupport::DerHeader;
using TestSupport::EcdsaWithSha256;
using TestSupport::PemBlock;
using TestSupport::ReadFileText;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Material older than this is made again: its CRLs are due a day after.
constexpr auto kMaterialLifetime = std::chrono::hours(20);
// A child's address space is capped here, so that a shape that takes memory
// by the gigabyte fails its row instead of the machine.
constexpr rlim_t kChildAddressSpace = rlim_t{8} << 30;
// The targets a row's figures are marked past: the cost a file adds per
// byte over copies of a CRL's; its growth from 1 to 16 MiB; the peak
// resident size it adds over its bytes; the whole check's cost over
// OpenSSL's own reading and check of the same files.
constexpr double kMostTimesCopies = 10;
constexpr double kMostGrowth = 17;
constexpr double kMostPeakTimesBytes = 20;
constexpr double kMostTimesOpenSsl = 1.1;
// A mode is checked again only while its checks so far took less than this.
constexpr double kRepeatWithinSeconds = 1.0;
// The bytes of a shape of CRLs nested in their signatures for each CRL.
constexpr std::size_t kCrlsNestedEvery = 32 << 10;
// The costliest file of the CRL file tests' search of files composed at
// random (in most runs of a Release build of the reader as it stood when the
// row was added): CRLs nested a byte apart before a line with no line end,
// then broken PEM blocks, then lines of letters.
constexpr std::size_t kCostliestComposedFile = 17;

// ---------------------------------------------------------------------------
// DER, written by hand.

std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string UtcTime(std::time_t when)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &parts);
    return DerElement(0x17, text);
}

// A version 2 CRL of the issuer (a Name's DER), with the revoked entries
// and CRL extensions given (each the contents of its SEQUENCE; none where
// empty), issued three days ago and due in thirty, with a made-up signature.
std::string HandMadeCrl(const std::string& issuer, const std::string& entries, const std::string& extensions)
{
    const std::time_t now = std::time(nullptr);
    std::string tbs =
        DerElement(0x02, "\x01") + EcdsaWithSha256() + issuer + UtcTime(now - 3 * 86400) + UtcTime(now + 30 * 86400);
    if (!entries.empty()) {
        tbs += DerElement(0x30, entries);
    }
    if (!extensions.empty()) {
        tbs += DerElement(0xa0, DerElement(0x30, extensions));
    }
    return DerElement(0x30,
        DerElement(0x30, tbs) + EcdsaWithSha256() + DerElement(0x03, std::string(1, '\0') + std::string(70, '\x5a')));
}

// The unit repeated as often as it fits in `size` bytes (once at least).
std::string Repeat(const std::string& unit, std::size_t size)
{
    const std::size_t count = std::max<std::size_t>(1, size / unit.size());
    std::string bytes;
    bytes.reserve(count * unit.size());
    for (std::size_t i = 0; i < count; ++i) {
        bytes += unit;
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// The test material, kept in the cache folder.

// The CRLs made with the fixture tool: name, age in hours, the leaf revoked
// and the shape.
struct MadeCrl {
    std::string name;
    int hoursOld;
    std::string revoked;
    TestSupport::CodeSigningFixtures::CrlShape shape;
};

// CRLs whose length octets take bytes that are also text, white space, a
// dash, a SEQUENCE's tag or no text at all (as the CRL file tests make them).
std::vector<MadeCrl> CrlsToMake()
{
    std::vector<MadeCrl> crls = {
        // Real CRLs of the issuer, newer than its own: they decide.
        {"real-16m", 0, "maker-revoked", {.padding = 729000}},
        {"real-1m", 0, "maker-revoked", {.padding = 43450}},
        {"revoking", 24, "maker", {}},
        {"stale", 48, "maker-revoked", {}},
        {"delta", 12, "maker-revoked", {.delta = true}},
        // About 200,000 bytes: its first bytes announce more than they hold.
        {"large", 36, "maker-revoked", {.padding = 8680}},
    };
    const std::vector<std::pair<unsigned char, std::string>> headerBytes = {{0x0a, "LF"}, {0x0d, "CR"}, {0x09, "tab"},
        {0x20, "space"}, {0x2d, "dash"}, {0x30, "zero"}, {0x7f, "DEL"}, {0x80, "0x80"}};
    for (const auto& [byte, name] : headerBytes) {
        crls.push_back({"D82-" + name + "-11", 36, "maker-revoked", {.length = 4 + (std::size_t{byte} << 8 | 0x11)}});
        crls.push_back({"D82-02-" + name, 36, "maker-revoked", {.length = 4 + (std::size_t{0x02} << 8 | byte)}});
    }
    crls.push_back({"D83-01-LF-CR", 36, "maker-revoked", {.length = 5 + 0x010a0d}});
    return crls;
}

class Material {
public:
    explicit Material(const fs::path& cache) : m_certs(cache / "certs")
    {
        const fs::path stamp = cache / "made";
        bool fresh =
            fs::exists(stamp) && fs::file_time_type::clock::now() - fs::last_write_time(stamp) < kMaterialLifetime;
        for (const MadeCrl& crl : CrlsToMake()) {
            fresh = fresh && fs::exists(m_certs / (crl.name + ".crl"));
        }
        if (fresh) {
            std::fprintf(stderr, "material: kept in %s\n", cache.c_str());
            return;
        }
        std::fprintf(stderr, "material: making it in %s\n", cache.c_str());
        fs::remove_all(cache);
        fs::create_directories(cache);
        const fs::path served = cache / "served";
        fs::create_directories(served);
        const TestSupport::CodeSigningFixtures fixtures(m_certs, "http://127.0.0.1:9/files", served);
        // Two at a time, the longest first.
        const std::vector<MadeCrl> crls = CrlsToMake();
        std::size_t next = 0;
        std::mutex lock;
        auto work = [&] {
            for (;;) {
                std::size_t i = 0;
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    if (next == crls.size()) {
                        return;
                    }
                    i = next++;
                }
                const auto started = std::chrono::steady_clock::now();
                fixtures.MakeIntermediateCrl(crls[i].name, crls[i].hoursOld, crls[i].revoked, crls[i].shape);
                std::fprintf(stderr, "material: %s.crl made in %.0f s\n", crls[i].name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            }
        };
        auto other = std::async(std::launch::async, work);
        work();
        other.get();
        TestSupport::WriteFileText(stamp, "");
    }

    std::string Der(const std::string& name) const { return Read(name + ".der"); }
    std::string Pem(const std::string& name) const { return Read(name + ".pem"); }
    std::string Crl(const std::string& name) const { return Read(name + ".crl"); }
    fs::path CrlPath(const std::string& name) const { return m_certs / (name + ".crl"); }

private:
    std::string Read(const std::string& file) const
    {
        std::string bytes = ReadFileText(m_certs / file);
        if (bytes.empty()) {
            throw std::runtime_error("the material has no " + (m_certs / file).string());
        }
        return bytes;
    }

    fs::path m_certs;
};

// ---------------------------------------------------------------------------
// The shapes.

struct Shape {
    std::string name;
    // Sized shapes are made at each size, into at most that many bytes.
    bool sized = true;
    std::function<std::string(std::size_t size)> make;
};

// The name of the certificate's subject, as DER.
std::string SubjectDer(const std::string& certificateDer)
{
    const auto certificate = CS::Certificate::FromDer(certificateDer);
    if (!certificate) {
        throw std::runtime_error("the intermediate certificate does not read");
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(X509_get_subject_name(certificate->Native()), &der);
    std::string bytes(reinterpret_cast<char*>(der), std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

// CRLs of the issuer that differ in their CRL number (four octets).
std::string DistinctCrls(const std::string& issuer, std::size_t size)
{
    std::string bytes;
    for (std::uint32_t number = 0x10000000;; ++number) {
        const std::string octets =
            Bytes({static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
                static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)});
        const std::string crl = HandMadeCrl(issuer, "",
            DerElement(0x30, DerElement(0x06, Bytes({0x55, 0x1d, 0x14})) + DerElement(0x04, DerElement(0x02, octets))));
        if (bytes.size() + crl.size() > size) {
            return bytes;
        }
        bytes += crl;
    }
}

// A CRL whose issuer Name (1,000,000 bytes, one common name) starts with the
// BEGIN line and base64 of an older CRL's PEM block, without its END line,
// then lines of base64 letters: its object runs past that BEGIN. Repeated.
std::string CrlsWithLargeNames(const std::string& olderCrl, std::size_t size)
{
    const std::string older = PemBlock("X509 CRL", olderCrl);
    std::string text = older.substr(0, older.find("-----END "));
    constexpr std::size_t kName = 1'000'000;
    // The Name's own headers: SEQUENCE, SET, SEQUENCE, OID, UTF8String.
    constexpr std::size_t kHeaders = 4 + 4 + 4 + 5 + 4;
    while (text.size() < kName - kHeaders) {
        text += text.size() % 65 == 64 ? '\n' : 'Q';
    }
    const std::string name = DerElement(
        0x30, DerElement(0x31, DerElement(0x30, DerElement(0x06, Bytes({0x55, 0x04, 0x03})) + DerElement(0x0c, text))));
    return Repeat(HandMadeCrl(name, "", ""), size);
}

// SEQUENCEs nested so that every one ends at the file's last byte: each
// holds `prefix` (which ends with a small certificate PEM block in an OCTET
// STRING) and then the next; the innermost holds, after its prefix, dash
// lines and an END line. The levels take about half the bytes, the dashes
// the other half.
std::string NestedToShareTheirLastByte(const std::string& prefix, std::size_t size)
{
    const std::string endLine = "-----END CERTIFICATE-----\n";
    const std::size_t levelBytes = prefix.size() + 6;
    const std::size_t levels = size / 2 / levelBytes;
    // The sizes of the levels from the innermost out, for a filler of
    // `filler` bytes; the filler is then cut by what the whole overshoots.
    std::size_t filler = size - levels * levelBytes - 64;
    std::vector<std::size_t> contents(levels + 1);
    std::vector<std::size_t> totals(levels + 2);
    for (;;) {
        totals[levels + 1] = filler;
        for (std::size_t i = levels + 1; i-- > 0;) {
            contents[i] = prefix.size() + totals[i + 1];
            totals[i] = DerHeader(0x30, contents[i]).size() + contents[i];
        }
        if (totals[0] <= size) {
            break;
        }
        filler -= totals[0] - size;
    }
    std::string bytes;
    bytes.reserve(totals[0]);
    for (std::size_t i = 0; i <= levels; ++i) {
        bytes += DerHeader(0x30, contents[i]) + prefix;
    }
    const std::size_t dashes = filler - endLine.size();
    for (std::size_t i = 0; i < dashes; ++i) {
        bytes += i % 65 == 64 ? '\n' : '-';
    }
    return bytes + endLine;
}

std::string SmallCertificateBlock()
{
    return DerElement(0x04, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
}

// Each level a CRL's outline: what is signed (version, algorithm, the
// issuer, two times), an algorithm and a signature, then the block.
std::string CrlOutlinePrefix(const std::string& issuer)
{
    const std::time_t now = std::time(nullptr);
    const std::string tbs = DerElement(0x30,
        DerElement(0x02, "\x01") + EcdsaWithSha256() + issuer + UtcTime(now - 3 * 86400) + UtcTime(now + 30 * 86400));
    return tbs + EcdsaWithSha256() + DerElement(0x03, std::string(9, '\0')) + SmallCertificateBlock();
}

// A CRL whose issuing distribution point (2.5.29.28) names its full name as
// empty URIs, two bytes each, as many as fit.
std::string CrlOfTinyDistributionPointNames(const std::string& issuer, std::size_t size)
{
    auto crl = [&](std::size_t names) {
        std::string list;
        list.reserve(2 * names);
        for (std::size_t i = 0; i < names; ++i) {
            list += Bytes({0x86, 0x00});
        }
        const std::string point = DerElement(0x30, DerElement(0xa0, DerElement(0xa0, list)));
        return HandMadeCrl(
            issuer, "", DerElement(0x30, DerElement(0x06, Bytes({0x55, 0x1d, 0x1c})) + DerElement(0x04, point)));
    };
    std::size_t names = (size - 256) / 2;
    for (std::string made = crl(names);; made = crl(names)) {
        if (made.size() <= size) {
            return made;
        }
        names -= (made.size() - size + 1) / 2;
    }
}

// A CRL whose revoked entries each carry 1000 extensions of 7 bytes (OID 1.2,
// an empty OCTET STRING), as many entries as fit.
std::string CrlOfTinyEntryExtensions(const std::string& issuer, std::size_t size)
{
    std::string extensions;
    for (int i = 0; i < 1000; ++i) {
        extensions += Bytes({0x30, 0x05, 0x06, 0x01, 0x2a, 0x04, 0x00});
    }
    const std::string revokedOn = UtcTime(std::time(nullptr) - 4 * 86400);
    const std::string carried = DerElement(0x30, extensions);
    auto entry = [&](std::uint32_t serial) {
        return DerElement(0x30,
            DerElement(
                0x02, Bytes({0x7d, static_cast<unsigned char>(serial >> 8), static_cast<unsigned char>(serial)})) +
                revokedOn + carried);
    };
    const std::size_t count = std::max<std::size_t>(1, (size - 512) / entry(0).size());
    std::string entries;
    entries.reserve(count * entry(0).size());
    for (std::size_t i = 0; i < count; ++i) {
        entries += entry(static_cast<std::uint32_t>(i));
    }
    return HandMadeCrl(issuer, entries, "");
}

std::vector<Shape> MakeShapes(const Material& material)
{
    const std::string issuerCrl = material.Crl("intermediate");
    const std::string rootCrl = material.Crl("root");
    const std::string revoking = material.Crl("revoking");
    const std::string stale = material.Crl("stale");
    const std::string delta = material.Crl("delta");
    const std::string large = material.Crl("large");
    const std::string issuer = SubjectDer(material.Der("intermediate"));

    std::vector<Shape> shapes;
    auto fixed = [&](const std::string& name, std::function<std::string()> make) {
        shapes.push_back({name, false, [make](std::size_t) { return make(); }});
    };
    auto sized = [&](const std::string& name, std::function<std::string(std::size_t)> make) {
        shapes.push_back({name, true, std::move(make)});
    };
    auto repeated = [&](const std::string& name, const std::string& unit) {
        sized(name, [unit](std::size_t size) { return Repeat(unit, size); });
    };

    // Ordinary folders, and the baseline.
    fixed("an empty file", [] { return std::string(); });
    fixed("ordinary: a PEM bundle of 5 certificates", [&material] {
        std::string bundle;
        for (const char* name : {"root", "intermediate", "maker", "other", "customer"}) {
            bundle += material.Pem(name);
        }
        return bundle;
    });
    const fs::path real1 = material.CrlPath("real-1m");
    const fs::path real16 = material.CrlPath("real-16m");
    fixed("ordinary: a real CRL of about 1 MB", [real1] { return ReadFileText(real1); });
    fixed("ordinary: a real CRL of about 16 MiB", [real16] { return ReadFileText(real16); });
    repeated("copies of the issuer's CRL", issuerCrl);

    // The hostile units of the CRL file tests' linear work check.
    const auto units = TestSupport::HostileCrlUnits();
    for (const auto& [name, unit] : units) {
        repeated("unit: " + name, unit);
    }
    // The pieces of the tests' table (those that do not depend on their
    // neighbours), and the CRLs whose length octets read as text.
    const std::size_t lengthOctets = revoking[1] & 0x80 ? revoking[1] & 0x7f : 0;
    const std::string ber = std::string("\x30\x80", 2) + revoking.substr(2 + lengthOctets) + std::string(2, '\0');
    std::string brokenDer = revoking;
    brokenDer[2 + lengthOctets] = '\x31';
    auto pem = [](const std::string& der) { return PemBlock("X509 CRL", der); };
    const std::vector<std::pair<std::string, std::string>> pieces = {
        {"Prev", pem(revoking)},
        {"Pstale", pem(stale)},
        {"Pnew", pem(issuerCrl)},
        {"Pother", pem(rootCrl)},
        {"Pdelta", pem(delta)},
        {"Pglued", pem(revoking).substr(0, pem(revoking).size() - 1)},
        {"Pstray", pem(revoking).substr(0, pem(revoking).size() - 1) + "\xe9\n"},
        {"Drev", revoking},
        {"Dstale", stale},
        {"Dnew", issuerCrl},
        {"Dother", rootCrl},
        {"Ddelta", delta},
        {"Dber", ber},
        {"Pbroken", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"},
        {"Pcut", pem(issuerCrl).substr(0, 100)},
        {"Pcert", material.Pem("intermediate")},
        {"space", "\r\n\n \t"},
        {"text", "Certificate Revocation List (CRL):\n"},
        {"text0", "0 revoked certificates are listed below\n"},
        {"utf8", "R\xc3\xa9vocation \xe2\x80\x93 liste \xf0\x9f\x94\x92\n"},
        {"comment", "Comment: the CRLs of the intermediate"},
        {"latin1", "# Liste de r\xe9vocation\n"},
        {"cp1252", "\x93quoted\x94 \x80 5\r\n"},
        {"overlong", "slash \xc0\xaf and \xe0\x80\xaf\n"},
        {"surrogate", "\xed\xa0\x80\n"},
        {"beyond", "\xf4\x90\x80\x80 \xf5\n"},
        {"lone", "\x80 and DEL \x7f\n"},
        {"cutseq", "caf\xc3\n"},
        {"stray", std::string("\x01\x02stray\xfe", 9)},
        {"Dcert", material.Der("intermediate")},
        {"Dbroken", brokenDer},
        {"Dshort", std::string("\x30\x02\x30\x00", 4)},
        {"Dcut", large.substr(0, 100)},
    };
    for (const auto& [name, bytes] : pieces) {
        repeated("piece: " + name, bytes);
    }
    for (const MadeCrl& crl : CrlsToMake()) {
        if (crl.shape.length) {
            repeated("piece: " + crl.name, material.Crl(crl.name));
        }
    }

    // Shapes made for this benchmark.
    sized("distinct CRLs of the issuer", [issuer](std::size_t size) { return DistinctCrls(issuer, size); });
    sized("CRLs of a 1 MB Name holding a BEGIN", [stale](std::size_t size) { return CrlsWithLargeNames(stale, size); });
    sized("SEQUENCEs nested to share their last byte",
        [](std::size_t size) { return NestedToShareTheirLastByte(SmallCertificateBlock(), size); });
    sized("CRL outlines nested to share their last byte",
        [issuer](std::size_t size) { return NestedToShareTheirLastByte(CrlOutlinePrefix(issuer), size); });
    sized("CRLs nested in their signatures, then dash lines",
        [](std::size_t size) { return TestSupport::CrlsNestedInTheirSignatures(size / kCrlsNestedEvery, size); });
    sized("CRLs nested in their signatures a byte apart, then dash lines",
        [](std::size_t size) { return TestSupport::CrlsNestedInTheirSignatures(size / kCrlsNestedEvery, size, "x"); });
    sized("a CRL of 2-byte distribution point names",
        [issuer](std::size_t size) { return CrlOfTinyDistributionPointNames(issuer, size); });
    sized("a CRL of 7-byte entry extensions",
        [issuer](std::size_t size) { return CrlOfTinyEntryExtensions(issuer, size); });

    // The shapes the CRL file tests' cost check reads beside copies of a CRL,
    // and the costliest file of its search of files composed at random.
    for (const auto& [name, make] : TestSupport::HostileCrlShapes()) {
        sized(name, make);
    }
    const TestSupport::ComposedCrlFile composed(TestSupport::kComposedCrlFileSeed, kCostliestComposedFile);
    sized("composed at random: file " + std::to_string(kCostliestComposedFile) + " of seed " +
            std::to_string(TestSupport::kComposedCrlFileSeed),
        [composed, issuerCrl](std::size_t size) { return composed.Make(size, issuerCrl); });
    return shapes;
}

// ---------------------------------------------------------------------------
// Measuring.

// What a check costs: user-space instructions where the machine counts
// them, else the thread's CPU time in microseconds.
class CostCounter {
public:
    // Opens the counter of the calling thread; false where there is none.
    bool Open()
    {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.disabled = 1;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        m_error = m_fd < 0 ? errno : 0;
        return m_fd >= 0;
    }
    std::string Failure() const { return std::strerror(m_error); }

    template <typename Work>
    double Measure(const Work& work)
    {
        if (m_fd >= 0) {
            ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
            work();
            ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
            std::uint64_t count = 0;
            if (read(m_fd, &count, sizeof count) != sizeof count) {
                throw std::runtime_error("the instruction counter does not read");
            }
            return static_cast<double>(count);
        }
        const double started = ThreadMicroseconds();
        work();
        return ThreadMicroseconds() - started;
    }

private:
    static double ThreadMicroseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }

    int m_fd = -1;
    int m_error = 0;
};

struct Chain {
    CS::Certificate leaf;
    CS::Certificate intermediate;
    CS::Certificate root;
};

// One check, kept out of line so that a profiler can tell the checks apart:
// under valgrind --tool=callgrind --toggle-collect='*MeasuredCheck*' only
// they are counted, and a row's child's count less that of a child that
// writes a shape is its checks' (with --repeat 1, one of each mode).
__attribute__((noinline)) std::string MeasuredCheck(
    const Chain& chain, const fs::path& folder, CS::RevocationCheck revocation)
{
    CS::ChainCheck check;
    check.anchors = {chain.root};
    check.revocation = revocation;
    check.crlFolder = folder;
    const util::VoidOrError verified = CS::VerifyChain(chain.leaf, {chain.intermediate}, check);
    return verified.has_error() ? verified.get_error() : std::string("trusted");
}

// OpenSSL's own reading and check of the same files, to set the check's
// cost beside: each file of the folder loaded into a store as OpenSSL loads
// a CRL file (X509_load_crl_file: every "X509 CRL" PEM block; where it
// finds none, one DER CRL from the file's start), then X509_verify_cert of
// the same chain with the same flags, the root as anchor. Out of line as
// MeasuredCheck is: --toggle-collect='*MeasuredOpenSslCheck*' counts it.
__attribute__((noinline)) std::string MeasuredOpenSslCheck(const Chain& chain, const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    X509_STORE* const store = X509_STORE_new();
    X509_STORE_add_cert(store, chain.root.Native());
    X509_LOOKUP* const lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    for (const fs::path& file : files) {
        if (X509_load_crl_file(lookup, file.c_str(), X509_FILETYPE_PEM) <= 0) {
            ERR_clear_error();
            X509_load_crl_file(lookup, file.c_str(), X509_FILETYPE_ASN1);
        }
        ERR_clear_error();
    }
    STACK_OF(X509)* const untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, chain.intermediate.Native());
    X509_STORE_CTX* const context = X509_STORE_CTX_new();
    std::string verdict = "the context could not be set up";
    if (X509_STORE_CTX_init(context, store, chain.leaf.Native(), untrusted) == 1) {
        X509_STORE_CTX_set_flags(context, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        verdict = X509_verify_cert(context) == 1 ? "trusted"
                                                 : X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    }
    ERR_clear_error();
    X509_STORE_CTX_free(context);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return verdict;
}

struct ModeFigures {
    double cost = 0;
    double wallMs = 0;
    std::string verdict;
};

struct RowFigures {
    std::string shape;
    // 0 for a shape of one size.
    std::size_t sizeMiB = 0;
    std::size_t bytes = 0;
    ModeFigures bestEffort;
    ModeFigures required;
    long peakKiB = 0;
    pid_t child = 0;
    // Why the row has no figures; empty when it has.
    std::string failure;
    // OpenSSL's own reading and check of the same files (MeasuredOpenSslCheck),
    // in a child of its own; its failure leaves the row's other figures.
    ModeFigures openSsl;
    long openSslPeakKiB = 0;
    std::string openSslFailure;
};

// What one measuring child gave: each check's figures, in the order given.
struct ChildFigures {
    std::vector<ModeFigures> checks;
    long peakKiB = 0;
    pid_t child = 0;
    // Why the child gave no figures; empty when it did.
    std::string failure;
};

// Makes each check in a forked child, each `repeats` times at most (the
// least cost counts; again only while a check's runs so far took less than
// kRepeatWithinSeconds), and takes the child's peak resident size.
ChildFigures MeasureInChild(const std::vector<std::function<std::string()>>& checks, int repeats)
{
    ChildFigures figures;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        figures.failure = "no pipe";
        return figures;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        figures.failure = "no fork";
        return figures;
    }
    if (pid == 0) {
        close(channel[0]);
        int status = 0;
        try {
            const rlimit cap{kChildAddressSpace, kChildAddressSpace};
            setrlimit(RLIMIT_AS, &cap);
            CostCounter counter;
            counter.Open();
            std::string report;
            for (const auto& check : checks) {
                ModeFigures mode{1e300, 0, ""};
                double spent = 0;
                for (int i = 0; i < repeats && (i == 0 || spent < kRepeatWithinSeconds); ++i) {
                    const auto started = std::chrono::steady_clock::now();
                    const double cost = counter.Measure([&] { mode.verdict = check(); });
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                    spent += seconds;
                    if (cost < mode.cost) {
                        mode.cost = cost;
                        mode.wallMs = seconds * 1e3;
                    }
                }
                char line[64];
                std::snprintf(line, sizeof line, "%.0f %.3f\n", mode.cost, mode.wallMs);
                report += line + mode.verdict + "\n";
            }
            status = write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3;
        } catch (const std::exception& error) {
            const std::string text = std::string("threw: ") + error.what();
            status = write(channel[1], text.data(), text.size()) >= 0 ? 2 : 3;
        }
        _exit(status);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        report.append(buffer, std::max<ssize_t>(got, 0));
    }
    close(channel[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    figures.child = pid;
    figures.peakKiB = usage.ru_maxrss;
    if (WIFSIGNALED(status)) {
        figures.failure =
            "the child ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        return figures;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        figures.failure = report.empty() ? "the child failed" : report;
        return figures;
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        lines.push_back(report.substr(at, end - at));
        at = end == std::string::npos ? report.size() : end + 1;
    }
    if (lines.size() != 2 * checks.size()) {
        figures.failure = "the child's report does not read: " + report;
        return figures;
    }
    for (std::size_t i = 0; i < checks.size(); ++i) {
        ModeFigures mode;
        std::sscanf(lines[2 * i].c_str(), "%lf %lf", &mode.cost, &mode.wallMs);
        mode.verdict = lines[2 * i + 1];
        figures.checks.push_back(mode);
    }
    return figures;
}

// The row's figures: the chain check in both modes in one child, and
// OpenSSL's own reading and check of the same files in another, so that
// each child's peak is its own.
RowFigures MeasureRow(const Chain& chain, const fs::path& folder, int repeats)
{
    RowFigures row;
    const ChildFigures ours =
        MeasureInChild({[&] { return MeasuredCheck(chain, folder, CS::RevocationCheck::BestEffort); },
                           [&] { return MeasuredCheck(chain, folder, CS::RevocationCheck::Required); }},
            repeats);
    row.child = ours.child;
    row.peakKiB = ours.peakKiB;
    row.failure = ours.failure;
    if (ours.failure.empty()) {
        row.bestEffort = ours.checks[0];
        row.required = ours.checks[1];
    }
    const ChildFigures openSsl = MeasureInChild({[&] { return MeasuredOpenSslCheck(chain, folder); }}, repeats);
    row.openSslPeakKiB = openSsl.peakKiB;
    row.openSslFailure = openSsl.failure;
    if (openSsl.failure.empty()) {
        row.openSsl = openSsl.checks[0];
    }
    return row;
}

// ---------------------------------------------------------------------------
// The table.

std::string ShortVerdict(const std::string& verdict)
{
    static const std::map<std::string, std::string> kShort = {{"trusted", "trusted"},
        {"certificate revoked", "revoked"}, {"unable to get certificate CRL", "no-CRL"},
        {"CRL signature failure", "CRL-sig"}, {"CRL has expired", "CRL-expired"}};
    const auto found = kShort.find(verdict);
    return found == kShort.end() ? "\"" + verdict + "\"" : found->second;
}

std::string Figure(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Count(double value)
{
    if (value >= 1e9) {
        return Figure(value / 1e9, "%.3fG");
    }
    if (value >= 1e6) {
        return Figure(value / 1e6, "%.2fM");
    }
    if (value >= 1e3) {
        return Figure(value / 1e3, "%.1fk");
    }
    return Figure(value, "%.0f");
}

struct Options {
    fs::path cache;
    std::vector<std::string> only;
    std::vector<std::size_t> sizes = {1, 4, 16};
    int repeats = 3;
    std::optional<fs::path> tsv;
    std::optional<fs::path> writeShapes;
};

Options ReadOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--only" && hasValue) {
            options.only.push_back(argv[++i]);
        } else if (argument == "--sizes" && hasValue) {
            options.sizes.clear();
            const std::string list = argv[++i];
            for (std::size_t at = 0; at < list.size();) {
                const std::size_t end = std::min(list.find(',', at), list.size());
                options.sizes.push_back(std::stoul(list.substr(at, end - at)));
                at = end + 1;
            }
        } else if (argument == "--repeat" && hasValue) {
            options.repeats = std::max(1, std::stoi(argv[++i]));
        } else if (argument == "--tsv" && hasValue) {
            options.tsv = argv[++i];
        } else if (argument == "--write-shapes" && hasValue) {
            options.writeShapes = argv[++i];
        } else if (options.cache.empty() && !argument.starts_with("--")) {
            options.cache = argument;
        } else {
            throw std::invalid_argument("unknown argument " + argument);
        }
    }
    if (options.cache.empty()) {
        throw std::invalid_argument(
            "usage: crl_check_bench CACHE_FOLDER [--only TEXT]... [--sizes 1,4,16] [--repeat N] [--tsv FILE] "
            "[--write-shapes FOLDER]");
    }
    return options;
}

int Run(const Options& options)
{
    const Material material(options.cache);
    const std::vector<Shape> shapes = MakeShapes(material);
    const Chain chain{*CS::Certificate::FromDer(material.Der("maker")),
        *CS::Certificate::FromDer(material.Der("intermediate")), *CS::Certificate::FromDer(material.Der("root"))};

    const TestSupport::TempFolder folder;
    fs::copy_file(material.CrlPath("intermediate"), folder.Path() / "intermediate.crl");
    fs::copy_file(material.CrlPath("root"), folder.Path() / "root.crl");
    const fs::path shapeFile = folder.Path() / "shape.crl";

    CostCounter probe;
    const bool instructions = probe.Open();
    const std::string unit = instructions ? "instructions" : "CPU us";
    std::printf("CRL check cost: VerifyChain of the maker certificate, the CRL folder holding the issuer's CRL,\n"
                "the root's CRL and the shape's file; best-effort (be) and required (req) revocation.\n");
    if (instructions) {
        std::printf("Cost: user-space instructions (perf_event_open, exclude_kernel).\n");
    } else {
        std::printf("Cost: the thread's CPU time in microseconds, NOT instructions: perf_event_open fails here (%s).\n",
            probe.Failure().c_str());
    }
    std::printf("Each mode is checked up to %d times in the row's child (the least cost counts).\n", options.repeats);

    // The library's first check in a process sets up what later ones reuse:
    // done here, each child starts past it.
    TestSupport::WriteFileText(shapeFile, "");
    MeasuredCheck(chain, folder.Path(), CS::RevocationCheck::BestEffort);
    MeasuredCheck(chain, folder.Path(), CS::RevocationCheck::Required);
    MeasuredOpenSslCheck(chain, folder.Path());

    std::vector<RowFigures> rows;
    bool failed = false;
    auto measure = [&](const Shape& shape, std::size_t sizeMiB) {
        const std::string label = shape.name + (sizeMiB ? " @" + std::to_string(sizeMiB) + " MiB" : "");
        // The shape is written by a child of its own, so that this process
        // (whose pages every measuring child starts with) holds none of it.
        const int written = TestSupport::RunInChild([&] {
            TestSupport::WriteFileText(shapeFile, shape.make(sizeMiB * kMiB));
            return 0;
        });
        RowFigures row;
        if (written != 0) {
            row.failure = "the shape could not be written";
        } else {
            row = MeasureRow(chain, folder.Path(), options.repeats);
        }
        row.shape = shape.name;
        row.sizeMiB = sizeMiB;
        row.bytes = fs::file_size(shapeFile);
        failed = failed || !row.failure.empty();
        std::fprintf(stderr, "%-60s child %d: %s; OpenSSL: %s\n", label.c_str(), static_cast<int>(row.child),
            row.failure.empty() ? (Count(row.bestEffort.cost) + " / " + Count(row.required.cost) + " " + unit + ", " +
                                      std::to_string(row.peakKiB) + " KiB peak")
                                      .c_str()
                                : row.failure.c_str(),
            row.openSslFailure.empty()
                ? (Count(row.openSsl.cost) + " " + unit + ", " + std::to_string(row.openSslPeakKiB) + " KiB peak")
                      .c_str()
                : row.openSslFailure.c_str());
        rows.push_back(row);
    };
    auto selected = [&](const Shape& shape) {
        if (options.only.empty() || shape.name == "an empty file" || shape.name == "copies of the issuer's CRL") {
            return true;
        }
        return std::any_of(options.only.begin(), options.only.end(),
            [&](const std::string& text) { return shape.name.find(text) != std::string::npos; });
    };
    if (options.writeShapes) {
        fs::create_directories(*options.writeShapes);
        for (const Shape& shape : shapes) {
            for (const std::size_t size : shape.sized ? options.sizes : std::vector<std::size_t>{0}) {
                if (selected(shape)) {
                    std::string name = shape.name + (size ? "-" + std::to_string(size) + "MiB" : "");
                    std::replace_if(
                        name.begin(), name.end(), [](char c) { return !std::isalnum(c) && c != '-'; }, '_');
                    TestSupport::WriteFileText(*options.writeShapes / name, shape.make(size * kMiB));
                }
            }
        }
        return 0;
    }
    // The empty file three times: its median peak is what every row's is
    // counted from.
    for (int i = 0; i < 3; ++i) {
        measure(shapes.front(), 0);
    }
    std::vector<long> emptyPeaks;
    for (const RowFigures& row : rows) {
        emptyPeaks.push_back(row.peakKiB);
    }
    std::sort(emptyPeaks.begin(), emptyPeaks.end());
    const long emptyPeak = emptyPeaks[1];
    RowFigures empty = rows.front();
    for (const RowFigures& row : rows) {
        empty.bestEffort.cost = std::min(empty.bestEffort.cost, row.bestEffort.cost);
        empty.required.cost = std::min(empty.required.cost, row.required.cost);
        empty.openSsl.cost = std::min(empty.openSsl.cost, row.openSsl.cost);
    }
    rows = {empty};
    rows.front().peakKiB = emptyPeak;
    for (std::size_t i = 1; i < shapes.size(); ++i) {
        if (!selected(shapes[i])) {
            continue;
        }
        if (!shapes[i].sized) {
            measure(shapes[i], 0);
            continue;
        }
        for (const std::size_t size : options.sizes) {
            measure(shapes[i], size);
        }
    }

    // Cost the file adds to the empty file's, per mode.
    auto extra = [&](const RowFigures& row, bool required) {
        const double cost = required ? row.required.cost : row.bestEffort.cost;
        return std::max(0.0, cost - (required ? empty.required.cost : empty.bestEffort.cost));
    };
    auto find = [&](const std::string& shape, std::size_t size) -> const RowFigures* {
        for (const RowFigures& row : rows) {
            if (row.shape == shape && row.sizeMiB == size && row.failure.empty()) {
                return &row;
            }
        }
        return nullptr;
    };
    std::printf("\nThe cost a file adds is its check's less the empty file's. x-copies: that cost per byte over\n"
                "the same for copies of the issuer's CRL of the size (target at most %.0f); growth: that cost\n"
                "over the same shape's at 1 MiB, scaled to exactly as many times that row's bytes (target at\n"
                "most %.0f at 16 MiB); peak: the child's peak resident size less the empty file's child's\n"
                "(%ld KiB), and as a multiple of the file's bytes (target at most %.0f). ssl: OpenSSL's own\n"
                "reading and check of the same files (X509_load_crl_file, X509_verify_cert), whole; x-ssl: each\n"
                "mode's whole check over it (target at most %.1f).\n"
                "'!' marks a figure past its target. Verdicts: be / req / ssl.\n\n",
        kMostTimesCopies, kMostGrowth, emptyPeak, kMostPeakTimesBytes, kMostTimesOpenSsl);
    const std::string costHead = instructions ? "instr" : "cpu-us";
    std::printf("%-46s %4s %10s %9s %9s %9s %13s %13s %11s %8s %6s %8s  %s\n", "shape", "MiB", "bytes",
        (costHead + " be").c_str(), (costHead + " req").c_str(), (costHead + " ssl").c_str(), "x-copies b/r",
        "growth b/r", "x-ssl b/r", "peak MiB", "x-byte", "wall ms", "verdicts");
    std::vector<std::string> misses;
    for (const RowFigures& row : rows) {
        const std::string size = row.sizeMiB ? std::to_string(row.sizeMiB) : "-";
        if (!row.failure.empty()) {
            std::printf(
                "%-46s %4s %10zu  FAILED: %s\n", row.shape.c_str(), size.c_str(), row.bytes, row.failure.c_str());
            continue;
        }
        std::string ratios = "-";
        std::string growth = "-";
        if (row.sizeMiB) {
            const RowFigures* copies = find("copies of the issuer's CRL", row.sizeMiB);
            if (copies && copies->bytes && row.bytes) {
                std::string pair;
                for (const bool required : {false, true}) {
                    const double base = extra(*copies, required) / static_cast<double>(copies->bytes);
                    const double ratio = base > 0 ? extra(row, required) / static_cast<double>(row.bytes) / base : 0;
                    pair += (required ? "/" : "") + Figure(ratio, ratio < 10 ? "%.2f" : "%.0f") +
                        (ratio > kMostTimesCopies ? "!" : "");
                    if (ratio > kMostTimesCopies) {
                        misses.push_back(row.shape + " @" + std::to_string(row.sizeMiB) +
                            " MiB: " + (required ? "required" : "best-effort") + " costs " + Figure(ratio, "%.0f") +
                            " times copies of a CRL per byte");
                    }
                }
                ratios = pair;
            }
            const RowFigures* first = find(row.shape, 1);
            if (first && row.sizeMiB > 1) {
                std::string pair;
                for (const bool required : {false, true}) {
                    // As if the row held exactly sizeMiB times the 1 MiB row's bytes: a
                    // large unit fits a size a few times, not always in proportion.
                    const double scale =
                        static_cast<double>(first->bytes * row.sizeMiB) / static_cast<double>(row.bytes);
                    const double base = extra(*first, required);
                    const double ratio = base > 0 ? extra(row, required) / base * scale : 0;
                    const bool miss = row.sizeMiB == 16 && ratio > kMostGrowth;
                    pair += (required ? "/" : "") + Figure(ratio, "%.1f") + (miss ? "!" : "");
                    if (miss) {
                        misses.push_back(row.shape + ": " + (required ? "required" : "best-effort") + " grows " +
                            Figure(ratio, "%.1f") + " times from 1 to 16 MiB");
                    }
                }
                growth = pair;
            }
        }
        std::string againstOpenSsl = "-";
        if (row.openSslFailure.empty() && row.openSsl.cost > 0) {
            std::string pair;
            for (const bool required : {false, true}) {
                const double ratio = (required ? row.required.cost : row.bestEffort.cost) / row.openSsl.cost;
                const bool miss = ratio > kMostTimesOpenSsl;
                pair += (required ? "/" : "") + Figure(ratio, ratio < 10 ? "%.2f" : "%.0f") + (miss ? "!" : "");
                if (miss) {
                    misses.push_back(row.shape + (row.sizeMiB ? " @" + std::to_string(row.sizeMiB) + " MiB" : "") +
                        ": " + (required ? "required" : "best-effort") + " costs " + Figure(ratio, "%.2f") +
                        " times OpenSSL's own reading and check");
                }
            }
            againstOpenSsl = pair;
        }
        const double peak = static_cast<double>(row.peakKiB - emptyPeak) / 1024.0;
        const double perByte = row.bytes ? peak * static_cast<double>(kMiB) / static_cast<double>(row.bytes) : 0;
        const std::string multiple =
            row.bytes ? Figure(perByte, "%.1f") + (row.sizeMiB && perByte > kMostPeakTimesBytes ? "!" : "") : "-";
        // Judged of sized rows only: a few KiB of a small file are noise.
        if (row.sizeMiB && perByte > kMostPeakTimesBytes) {
            misses.push_back(row.shape + (row.sizeMiB ? " @" + std::to_string(row.sizeMiB) + " MiB" : "") +
                ": its peak is " + Figure(perByte, "%.1f") + " times its bytes");
        }
        const std::string openSslCost = row.openSslFailure.empty() ? Count(row.openSsl.cost) : "FAILED";
        std::printf("%-46s %4s %10zu %9s %9s %9s %13s %13s %11s %8.1f %6s %8.1f  %s / %s / %s\n", row.shape.c_str(),
            size.c_str(), row.bytes, Count(row.bestEffort.cost).c_str(), Count(row.required.cost).c_str(),
            openSslCost.c_str(), ratios.c_str(), growth.c_str(), againstOpenSsl.c_str(), peak, multiple.c_str(),
            row.bestEffort.wallMs + row.required.wallMs, ShortVerdict(row.bestEffort.verdict).c_str(),
            ShortVerdict(row.required.verdict).c_str(),
            row.openSslFailure.empty() ? ShortVerdict(row.openSsl.verdict).c_str() : row.openSslFailure.c_str());
    }
    std::printf("\nVerdicts: no-CRL = \"unable to get certificate CRL\", revoked = \"certificate revoked\".\n");
    std::printf("Past a target (%zu):\n", misses.size());
    for (const std::string& miss : misses) {
        std::printf("  %s\n", miss.c_str());
    }

    if (options.tsv) {
        std::ofstream out(*options.tsv, std::ios::trunc);
        out << "shape\tMiB\tbytes\t" << costHead << "_be\t" << costHead
            << "_req\twall_ms_be\twall_ms_req\tpeak_KiB\tempty_peak_KiB\tverdict_be\tverdict_req\tchild\tfailure\t"
            << costHead << "_ssl\twall_ms_ssl\tpeak_KiB_ssl\tverdict_ssl\tfailure_ssl\n";
        for (const RowFigures& row : rows) {
            out << row.shape << '\t' << row.sizeMiB << '\t' << row.bytes << '\t' << Figure(row.bestEffort.cost, "%.0f")
                << '\t' << Figure(row.required.cost, "%.0f") << '\t' << row.bestEffort.wallMs << '\t'
                << row.required.wallMs << '\t' << row.peakKiB << '\t' << emptyPeak << '\t' << row.bestEffort.verdict
                << '\t' << row.required.verdict << '\t' << row.child << '\t' << row.failure << '\t'
                << Figure(row.openSsl.cost, "%.0f") << '\t' << row.openSsl.wallMs << '\t' << row.openSslPeakKiB << '\t'
                << row.openSsl.verdict << '\t' << row.openSslFailure << '\n';
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(ReadOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crl_check_bench: %s\n", error.what());
        return 1;
    }
}
