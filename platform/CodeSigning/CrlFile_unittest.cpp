#include "platform/CodeSigning/CrlFile.h"

#include "platform/CodeSigning/ChainVerifier.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "HostileCrlUnits.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "TextBytes.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace Platform::CodeSigning {
namespace {

using TestSupport::CodeSigningFixtures;
using TestSupport::CrlsNestedInTheirSignatures;
using TestSupport::DerElement;
using TestSupport::EcdsaWithSha256;
using TestSupport::IsText;
using TestSupport::PemBlock;
using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

// What a piece of a CRL file is, when the library does not read a CRL from
// it alone.
enum class Kind {
    Crl,  // the library reads a CRL from it alone
    Broken,  // a PEM block that does not decode
    Cut,  // a BEGIN line with no END line after it
    Foreign,  // a certificate, in a PEM block or in DER
    Space,  // white space
    Text,  // lines of text, each with its line end
    TextNoEnd,  // text without a line end, or with CRs only
    Line,  // a line of bytes from 0x20 up that is not text, with its line end
    DerObject,  // a DER object that no decode takes whole, whose elements nest exactly
    Stray,  // bytes that are none of these
    Framed,  // a DER SEQUENCE whose length ends at the second byte of a later piece
    // A CRL the library reads alone that carries a PEM block on lines of its
    // own, which the library's reading of PEM finds too.
    Carrier,
};

// The kinds an honest file is made of: CRLs, certificates, white space, and
// lines that end.
bool IsHonest(Kind kind)
{
    return kind == Kind::Crl || kind == Kind::Foreign || kind == Kind::Space || kind == Kind::Text ||
        kind == Kind::Line;
}

struct Piece {
    std::string name;
    std::string bytes;
    Kind kind;
    // The piece starts with a BEGIN line.
    bool pem = false;
    // Framed: which later piece its length ends in (1: the next), and the
    // CRL it is cut from (empty: a made-up SEQUENCE holding an INTEGER).
    std::size_t reach = 0;
    std::string cutFrom{};
};

// The DER of a CRL, to know it by.
std::string DerOf(const X509_CRL* crl)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(crl, &der);
    std::string bytes(reinterpret_cast<char*>(der), std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

// The name of a CRL the table made, or "an unknown CRL": a framed piece and
// the bytes it ends in may read as one, or, where the cut CRL's last byte
// is the next piece's first, as the whole CRL it was cut from.
std::string NameOf(const X509_CRL* crl, const std::map<std::string, std::string>& crlNames)
{
    const auto known = crlNames.find(DerOf(crl));
    return known == crlNames.end() ? "an unknown CRL" : known->second;
}

// The CRL the library reads from the piece alone: one PEM block with
// PEM_read_bio_X509_CRL, or its bytes whole with d2i_X509_CRL.
Ssl::Crl LibraryReads(const Piece& piece)
{
    if (piece.pem) {
        Ssl::Bio bio = Ssl::MemoryReader(piece.bytes);
        Ssl::Crl crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
        ERR_clear_error();
        return crl;
    }
    const auto* start = reinterpret_cast<const unsigned char*>(piece.bytes.data());
    const unsigned char* end = start;
    Ssl::Crl crl(d2i_X509_CRL(nullptr, &end, static_cast<long>(piece.bytes.size())));
    ERR_clear_error();
    return crl && end == start + piece.bytes.size() ? std::move(crl) : nullptr;
}

// A DER header of a SEQUENCE whose contents are `length` bytes long.
std::string SequenceHeader(std::size_t length)
{
    std::string octets;
    for (std::size_t rest = length; rest > 0; rest >>= 8) {
        octets.insert(octets.begin(), static_cast<char>(rest & 0xff));
    }
    return std::string("\x30", 1) + static_cast<char>(0x80 | octets.size()) + octets;
}

// A DER element of fewer than 256 bytes of contents: its tag, its length in
// the shortest form, its contents.
std::string Element(unsigned char tag, const std::string& contents)
{
    std::string header(1, static_cast<char>(tag));
    if (contents.size() >= 0x80) {
        header += '\x81';
    }
    return header + static_cast<char>(contents.size()) + contents;
}

// A DER object of another kind than a CRL, of exactly `size` bytes (11 or
// more): a SEQUENCE holding an OCTET STRING of letters, whose elements nest.
std::string NestedObject(std::size_t size)
{
    for (std::size_t filler = size; filler-- > 0;) {
        const std::string object = DerElement(0x30, DerElement(0x04, std::string(filler, 'o')));
        if (object.size() == size) {
            return object;
        }
    }
    throw std::invalid_argument("no object of " + std::to_string(size) + " bytes");
}

// The object or CRL with its outer length made indefinite (BER), as the
// library reads it too.
std::string Indefinite(const std::string& der)
{
    const std::size_t lengthOctets = der[1] & 0x80 ? der[1] & 0x7f : 0;
    return std::string("\x30\x80", 2) + der.substr(2 + lengthOctets) + std::string(2, '\0');
}

// A version 1 CRL of `size` bytes (83 to 250), as short CRLs are: issued by
// a name of 'c's as long as the size needs, with an ECDSA signature of 8
// bytes made up (reading never checks it).
std::string ShortCrl(std::size_t size)
{
    const std::string algorithm = EcdsaWithSha256();
    const std::string signature = Element(0x03, std::string("\0\1\2\3\4\5\6\7\x08", 9));
    for (std::size_t name = 1; name < 160; ++name) {
        const std::string issuer = Element(
            0x30, Element(0x31, Element(0x30, Element(0x06, "\x55\x04\x03") + Element(0x0c, std::string(name, 'c')))));
        const std::string crl =
            Element(0x30, Element(0x30, algorithm + issuer + Element(0x17, "261216000000Z")) + algorithm + signature);
        if (crl.size() == size) {
            return crl;
        }
    }
    throw std::invalid_argument("no short CRL of " + std::to_string(size) + " bytes");
}

// One file of the table: its pieces, with each one's bytes and what the
// library reads from it alone.
struct File {
    std::vector<const Piece*> pieces;
    // Each piece's bytes: its own, or those made for a framed piece.
    std::vector<std::string_view> bytes;
    std::vector<std::string> framed;
    // For each piece the library reads a CRL from: its name, and whether it
    // is a delta CRL.
    std::vector<std::optional<std::pair<std::string, bool>>> crls;
    std::string name;
    // The bytes of the file.
    std::string joined;
};

// The pieces the table's files are made of, with the names of the CRLs
// they hold and what the library reads from each piece alone.
struct Table {
    std::vector<Piece> pieces;
    // CRLs whose length octets take bytes that are also text, white space,
    // a dash, a SEQUENCE's tag or no text at all: each stands alone and
    // beside one or two of the neighbours.
    std::vector<Piece> variants;
    std::set<std::string> neighbours;
    // The DER of each CRL made, and its name.
    std::map<std::string, std::string> crlNames;
    // For each piece the library reads a CRL from alone: the CRL's name,
    // and whether it is a delta CRL. A framed piece, whose bytes depend on
    // the file, is never a CRL alone: its length ends past its bytes.
    std::map<const Piece*, std::optional<std::pair<std::string, bool>>> alone;

    File MakeFile(std::vector<const Piece*> chosen) const;

    // Calls visit(file) for every file of the table: one to `most` pieces,
    // then each variant alone, and beside one or two neighbours.
    template <typename Visit>
    void ForEachFile(std::size_t most, const Visit& visit) const
    {
        std::vector<const Piece*> chosen;
        const std::function<void()> extend = [&] {
            for (const Piece& piece : pieces) {
                chosen.push_back(&piece);
                visit(MakeFile(chosen));
                if (chosen.size() < most) {
                    extend();
                }
                chosen.pop_back();
            }
        };
        extend();
        std::vector<const Piece*> near;
        for (const Piece& piece : pieces) {
            if (neighbours.contains(piece.name)) {
                near.push_back(&piece);
            }
        }
        for (const Piece& variant : variants) {
            visit(MakeFile({&variant}));
            for (const Piece* a : near) {
                visit(MakeFile({a, &variant}));
                visit(MakeFile({&variant, a}));
                for (const Piece* b : near) {
                    visit(MakeFile({a, &variant, b}));
                }
            }
        }
    }
};

void Require(bool holds, const std::string& what)
{
    if (!holds) {
        throw std::runtime_error("the table of pieces cannot be made: " + what);
    }
}

// Makes the table's CRLs with the fixtures, and its pieces.
std::unique_ptr<Table> MakeTable(const CodeSigningFixtures& fixtures)
{
    auto table = std::make_unique<Table>();
    const std::string revoking = fixtures.MakeIntermediateCrl("revoking", 24, "maker");
    const std::string stale = fixtures.MakeIntermediateCrl("stale", 48, "maker-revoked");
    const std::string newest = ReadFileText(fixtures.Pem("intermediate").parent_path() / "intermediate.crl");
    const std::string other = ReadFileText(fixtures.Pem("root").parent_path() / "root.crl");
    const std::string delta = fixtures.MakeIntermediateCrl("delta", 12, "maker-revoked", {.delta = true});
    // The revoking CRL with its outer length indefinite (BER), as the
    // library reads it too.
    const std::string ber = Indefinite(revoking);
    const std::size_t lengthOctets = revoking[1] & 0x80 ? revoking[1] & 0x7f : 0;
    // The revoking CRL with its list's tag made a SET: framed whole, but it
    // does not decode.
    std::string brokenDer = revoking;
    Require(brokenDer[2 + lengthOctets] == '\x30', "the revoking CRL's list is a SEQUENCE");
    brokenDer[2 + lengthOctets] = '\x31';

    const std::string carriesBegin =
        fixtures.MakeIntermediateCrl("carries-begin", 30, "maker", {.carried = "-----BEGIN X509 CRL-----\n"});
    const std::string carriesEnd =
        fixtures.MakeIntermediateCrl("carries-end", 30, "maker-revoked", {.carried = "-----END X509 CRL-----\n"});
    const std::string carriesBlock =
        fixtures.MakeIntermediateCrl("carries-block", 30, "maker", {.carried = PemBlock("X509 CRL", stale)});
    // Newer than the stale CRL and not listing the signer, it carries the
    // revoking CRL's block after a line end.
    const std::string carriesLines = fixtures.MakeIntermediateCrl(
        "carries-lines", 30, "maker-revoked", {.carried = "\n" + PemBlock("X509 CRL", revoking)});

    // CRLs whose length octets take bytes that are also text, white space,
    // a dash, a SEQUENCE's tag or no text at all.
    auto& crlNames = table->crlNames;
    crlNames = {{revoking, "revoking"}, {stale, "stale"}, {newest, "newest"}, {other, "other"}, {delta, "delta"},
        {carriesBegin, "carries-begin"}, {carriesEnd, "carries-end"}, {carriesBlock, "carries-block"},
        {carriesLines, "carries-lines"}};
    const std::vector<std::pair<unsigned char, std::string>> headerBytes = {{0x0a, "LF"}, {0x0d, "CR"}, {0x09, "tab"},
        {0x20, "space"}, {0x2d, "dash"}, {0x30, "zero"}, {0x7f, "DEL"}, {0x80, "0x80"}};
    std::vector<std::pair<std::string, std::size_t>> lengths;
    for (const auto& [byte, name] : headerBytes) {
        lengths.emplace_back("D82-" + name + "-11", 4 + (std::size_t{byte} << 8 | 0x11));
        lengths.emplace_back("D82-02-" + name, 4 + (std::size_t{0x02} << 8 | byte));
    }
    lengths.emplace_back("D83-01-LF-CR", 5 + 0x010a0d);
    // A CRL longer than any file of the table, whose length never fits; and
    // one longer than any two of the smaller pieces, for cuts whose length
    // ends where the file needs it to.
    lengths.emplace_back("large", 200000);
    lengths.emplace_back("medium", 8000);
    // Made side by side: each takes the fixture tool a few tries.
    std::vector<std::future<std::string>> made;
    for (const auto& [name, length] : lengths) {
        made.push_back(std::async(std::launch::async, [&, name = name, length = length] {
            return fixtures.MakeIntermediateCrl(name, 36, "maker-revoked", {.length = length});
        }));
    }
    auto& variants = table->variants;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string crl = made[i].get();
        Require(crl.size() == lengths[i].second, "the CRL " + lengths[i].first + " is as long as asked");
        crlNames[crl] = lengths[i].first;
        variants.push_back({lengths[i].first, crl, Kind::Crl});
    }
    const std::string medium = variants.back().bytes;
    variants.pop_back();
    const std::string large = variants.back().bytes;
    variants.pop_back();

    auto pem = [](const std::string& der) { return PemBlock("X509 CRL", der); };
    auto& pieces = table->pieces;
    pieces = {
        {"Prev", pem(revoking), Kind::Crl, true},
        {"Pstale", pem(stale), Kind::Crl, true},
        {"Pnew", pem(newest), Kind::Crl, true},
        {"Pother", pem(other), Kind::Crl, true},
        {"Pdelta", pem(delta), Kind::Crl, true},
        // No line end after its END line: the next piece runs on from it.
        {"Pglued", pem(revoking).substr(0, pem(revoking).size() - 1), Kind::Crl, true},
        // A byte that is not text after its END line.
        {"Pstray", pem(revoking).substr(0, pem(revoking).size() - 1) + "\xe9\n", Kind::Crl, true},
        {"Drev", revoking, Kind::Crl},
        {"Dstale", stale, Kind::Crl},
        {"Dnew", newest, Kind::Crl},
        {"Dother", other, Kind::Crl},
        {"Ddelta", delta, Kind::Crl},
        {"Dber", ber, Kind::Crl},
        {"Pbroken", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n", Kind::Broken, true},
        {"Pcut", pem(newest).substr(0, 100), Kind::Cut, true},
        {"Pcert", ReadFileText(fixtures.Pem("intermediate")), Kind::Foreign, true},
        // Blank lines, then white space that runs on into the next piece.
        {"space", "\r\n\n \t", Kind::Space},
        {"text", "Certificate Revocation List (CRL):\n", Kind::Text},
        // Text that is also a DER SEQUENCE of 32 bytes, where the bytes
        // after it let it be framed.
        {"text0", "0 revoked certificates are listed below\n", Kind::Text},
        {"utf8", "R\xc3\xa9vocation \xe2\x80\x93 liste \xf0\x9f\x94\x92\n", Kind::Text},
        {"comment", "Comment: the CRLs of the intermediate", Kind::TextNoEnd},
        // Lines of bytes from 0x20 up that are not text: Latin-1, CP1252,
        // overlong forms, a surrogate, code points past U+10FFFF, a lone
        // continuation byte and DEL, a sequence cut by its line end.
        {"latin1", "# Liste de r\xe9vocation\n", Kind::Line},
        {"cp1252", "\x93quoted\x94 \x80 5\r\n", Kind::Line},
        {"overlong", "slash \xc0\xaf and \xe0\x80\xaf\n", Kind::Line},
        {"surrogate", "\xed\xa0\x80\n", Kind::Line},
        {"beyond", "\xf4\x90\x80\x80 \xf5\n", Kind::Line},
        {"lone", "\x80 and DEL \x7f\n", Kind::Line},
        {"cutseq", "caf\xc3\n", Kind::Line},
        {"stray", std::string("\x01\x02stray\xfe", 9), Kind::Stray},
        {"Dcert", fixtures.Der("intermediate"), Kind::Foreign},
        {"Dbroken", brokenDer, Kind::DerObject},
        // A SEQUENCE holding one empty SEQUENCE: framed, far from a CRL.
        {"Dshort", std::string("\x30\x02\x30\x00", 4), Kind::DerObject},
        // Cut from a CRL whose length ends past any file.
        {"Dcut", large.substr(0, 100), Kind::Stray},
        // SEQUENCEs whose length ends at the second byte of the next piece,
        // or of the one after it: a made-up one, and a cut CRL.
        // Objects of other kinds whose length octets hold a line end, a
        // tab, CR LF and a space (30 82 0A 24: 2,600 bytes; 30 82 0D 0A;
        // 30 09; 30 20), and a certificate with an indefinite length.
        {"D0a", NestedObject(2600), Kind::DerObject},
        {"D0d0a", NestedObject(4 + 0x0d0a), Kind::DerObject},
        {"D09", NestedObject(2 + 0x09), Kind::DerObject},
        {"D20", NestedObject(2 + 0x20), Kind::DerObject},
        {"Dbercert", Indefinite(fixtures.Der("intermediate")), Kind::Foreign},
        // Lines that end in CR only; a BEGIN in mid-line, with no END.
        {"cr", "one\rtwo\r", Kind::TextNoEnd},
        {"midbegin", "see -----BEGIN X509 CRL-----\n", Kind::Cut},
        // CRLs that carry BEGIN text, END text, or an older CRL's PEM block
        // (with an indefinite length).
        {"Dbegin", carriesBegin, Kind::Crl},
        {"Dend", carriesEnd, Kind::Crl},
        {"Dbercarries", Indefinite(carriesBlock), Kind::Crl},
        {"Dcarrieslines", carriesLines, Kind::Carrier},
        {"F1", "", Kind::Framed, false, 1},
        {"F2", "", Kind::Framed, false, 2},
        {"C1", "", Kind::Framed, false, 1, medium},
        {"C2", "", Kind::Framed, false, 2, medium},
    };
    // The variants stand beside these: after a line of text, white space,
    // text without a line end, stray bytes, a cut PEM block, a CRL in PEM or
    // DER, and a SEQUENCE whose length ends at their second byte.
    table->neighbours = {"Prev", "Drev", "space", "text", "comment", "latin1", "lone", "stray", "Pcut", "F1"};
    std::size_t largestPiece = 0;
    std::size_t largestFile = 0;
    for (const Piece& piece : pieces) {
        largestPiece = std::max(largestPiece, piece.bytes.size());
    }
    for (const Piece& variant : variants) {
        largestFile = std::max(largestFile, variant.bytes.size() + 2 * std::max(largestPiece, medium.size()));
    }
    Require(medium.size() > 2 * (largestPiece + 1), "the medium CRL is longer than any two pieces");
    Require(large.size() > largestFile, "the large CRL is longer than any file");

    // What the library reads from each piece alone: the name of the CRL,
    // and whether it is a delta CRL. A framed piece, whose bytes depend on
    // the file, is never a CRL alone: its length ends past its bytes.
    auto& alone = table->alone;
    auto readAlone = [&](const std::vector<Piece>& group) {
        for (const Piece& piece : group) {
            const Ssl::Crl crl = LibraryReads(piece);
            alone[&piece] = crl ? std::optional(std::pair(crlNames.at(DerOf(crl.get())),
                                      X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0))
                                : std::nullopt;
        }
    };
    readAlone(pieces);
    readAlone(variants);
    return table;
}

File Table::MakeFile(std::vector<const Piece*> chosen) const
{
    File file;
    file.pieces = std::move(chosen);
    file.framed.reserve(file.pieces.size());
    for (std::size_t i = 0; i < file.pieces.size(); ++i) {
        const Piece& piece = *file.pieces[i];
        file.name += (i == 0 ? "" : "+") + piece.name;
        file.bytes.push_back(piece.bytes);
        file.crls.push_back(alone.at(&piece));
    }
    // A framed piece's length reaches the second byte of the piece it
    // ends in, or one byte past the file when there is none; the pieces
    // after it are made first.
    for (std::size_t i = file.pieces.size(); i-- > 0;) {
        const Piece& piece = *file.pieces[i];
        if (piece.kind != Kind::Framed) {
            continue;
        }
        std::size_t swallowed = 1;
        for (std::size_t j = i + 1; j < std::min(i + piece.reach, file.pieces.size()); ++j) {
            swallowed += file.bytes[j].size();
        }
        file.framed.push_back(piece.cutFrom.empty() ? SequenceHeader(3 + swallowed) + std::string("\x02\x01\x00", 3)
                                                    : piece.cutFrom.substr(0, piece.cutFrom.size() - swallowed));
        file.bytes[i] = file.framed.back();
    }
    for (const std::string_view bytes : file.bytes) {
        file.joined += bytes;
    }
    return file;
}

// The warnings about CRL files that a check logged, each from "The CRL '" on.
std::vector<std::string> CrlWarnings(const TestSupport::TestLog& log)
{
    std::vector<std::string> warnings;
    for (const std::string& line : log.Lines()) {
        const std::size_t at = line.find("The CRL '");
        if (at != std::string::npos) {
            warnings.push_back(line.substr(at));
        }
    }
    return warnings;
}

// The suite's endpoint serves the CRLs at the distribution points of the
// material.
class CrlFileTest : public TestSupport::SuiteReleaseServer {
protected:
    static void SetUpTestSuite()
    {
        SuiteReleaseServer::SetUpTestSuite();
        s_folder = std::make_unique<TestSupport::TempFolder>();
        s_fixtures = std::make_unique<CodeSigningFixtures>(
            s_folder->Path() / "certs", Server().HttpUrl("/files"), Server().FilesFolder());
        s_table = MakeTable(*s_fixtures);
    }
    static void TearDownTestSuite()
    {
        s_table.reset();
        s_fixtures.reset();
        s_folder.reset();
        SuiteReleaseServer::TearDownTestSuite();
    }

    static inline std::unique_ptr<TestSupport::TempFolder> s_folder;
    static inline std::unique_ptr<CodeSigningFixtures> s_fixtures;
    static inline std::unique_ptr<Table> s_table;

    // The bytes of the table's piece of that name.
    static const std::string& PieceBytes(const std::string& name)
    {
        for (const Piece& piece : s_table->pieces) {
            if (piece.name == name) {
                return piece.bytes;
            }
        }
        throw std::invalid_argument("no piece " + name);
    }

    // The signer's chain checked on both roads: the issuer's CRLs read from
    // the CRL folder, which holds the root's CRL, or fetched from the
    // signer's distribution point, with a folder of the root's CRL alone.
    // The served CRL is put back at the end.
    class BothRoads {
    public:
        BothRoads()
            : m_served(Server().FilesFolder() / "intermediate.crl"),
              m_servedBefore(ReadFileText(m_served)),
              m_signer(*Certificate::FromDer(s_fixtures->Der("maker"))),
              m_intermediate(*Certificate::FromDer(s_fixtures->Der("intermediate"))),
              m_root(*Certificate::FromDer(s_fixtures->Der("root")))
        {
            const std::filesystem::path rootCrl = s_fixtures->Pem("root").parent_path() / "root.crl";
            std::filesystem::copy_file(rootCrl, m_rootOnly.Path() / "root.crl");
            std::filesystem::copy_file(rootCrl, m_folder.Path() / "root.crl");
        }
        ~BothRoads() { WriteFileText(m_served, m_servedBefore); }
        BothRoads(const BothRoads&) = delete;
        BothRoads& operator=(const BothRoads&) = delete;

        // The folder road's CRL folder.
        const std::filesystem::path& Folder() const { return m_folder.Path(); }

        // Puts `bytes` where a road reads the issuer's CRLs: the file `name`
        // of the folder, or the distribution point's answer.
        void Write(bool fetched, const std::string& name, std::string_view bytes) const
        {
            WriteFileText(fetched ? m_served : m_folder.Path() / name, std::string(bytes));
        }

        // "trusted", or why the chain is not.
        std::string Verdict(RevocationCheck revocation, bool fetched) const
        {
            ChainCheck check;
            check.anchors = {m_root};
            check.revocation = revocation;
            check.crlFolder = fetched ? m_rootOnly.Path() : m_folder.Path();
            check.fetchCrls = fetched;
            const util::VoidOrError verified = VerifyChain(m_signer, {m_intermediate}, check);
            return verified.has_error() ? verified.get_error() : std::string("trusted");
        }

    private:
        std::filesystem::path m_served;
        std::string m_servedBefore;
        Certificate m_signer;
        Certificate m_intermediate;
        Certificate m_root;
        TestSupport::TempFolder m_rootOnly;
        TestSupport::TempFolder m_folder;
    };
};

// Whether the library reads a certificate from the bytes whole.
bool LibraryReadsCertificate(std::string_view bytes)
{
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = start;
    X509* certificate = d2i_X509(nullptr, &end, static_cast<long>(bytes.size()));
    const bool read = certificate != nullptr && end == start + bytes.size();
    X509_free(certificate);
    ERR_clear_error();
    return read;
}

// The CRLs the library's reading of PEM finds in `bytes`: it reads a line
// at a time and starts a block at each line that starts with BEGIN text,
// wherever that line stands (inside a DER object too), so each block
// PEM_read_bio_X509_CRL reads from such a line on; delta CRLs, which are
// never used, left out. Each as its DER.
std::vector<std::string> CrlsThePemReadingFinds(std::string_view bytes)
{
    std::vector<std::string> crls;
    for (std::size_t at = bytes.find("-----BEGIN "); at != std::string_view::npos;
         at = bytes.find("-----BEGIN ", at + 1)) {
        if (at > 0 && bytes[at - 1] != '\n') {
            continue;
        }
        Ssl::Bio bio = Ssl::MemoryReader(bytes.substr(at));
        Ssl::Crl crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
        ERR_clear_error();
        if (crl && X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) < 0) {
            crls.push_back(DerOf(crl.get()));
        }
    }
    return crls;
}

// The CRLs the library reads at the start of a piece: from a PEM piece
// alone (PEM_read_bio_X509_CRL), else from the bytes there on
// (d2i_X509_CRL, with whatever length it takes); then those its reading of
// PEM finds at a line start inside a piece (a CRL may carry a PEM block).
// Delta CRLs, which are never used, left out. Each as its DER.
std::vector<std::string> CrlsAtPieceStarts(const File& file)
{
    std::vector<std::string> crls;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < file.pieces.size(); offset += file.bytes[i].size(), ++i) {
        Ssl::Crl crl;
        if (file.pieces[i]->pem) {
            crl = LibraryReads(*file.pieces[i]);
        } else {
            const auto* at = reinterpret_cast<const unsigned char*>(file.joined.data() + offset);
            crl.reset(d2i_X509_CRL(nullptr, &at, static_cast<long>(file.joined.size() - offset)));
            ERR_clear_error();
        }
        if (crl && X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) < 0) {
            crls.push_back(DerOf(crl.get()));
        }
    }
    for (std::string& crl : CrlsThePemReadingFinds(file.joined)) {
        if (std::find(crls.begin(), crls.end(), crl) == crls.end()) {
            crls.push_back(std::move(crl));
        }
    }
    return crls;
}

// Reads the file and holds it to what the library reads at its pieces'
// starts; answers a description of the difference, or nothing.
std::optional<std::string> Check(const File& file, const std::map<std::string, std::string>& crlNames)
{
    const CrlFileContents read = ReadCrlFile(file.joined);
    std::set<std::string> used;
    for (const Ssl::Crl& crl : read.crls) {
        used.insert(DerOf(crl.get()));
    }
    std::vector<std::string> missed;
    for (const std::string& crl : CrlsAtPieceStarts(file)) {
        if (!used.contains(crl)) {
            missed.push_back(crlNames.contains(crl) ? crlNames.at(crl) : "an unknown CRL");
        }
    }
    const bool honest =
        std::all_of(file.pieces.begin(), file.pieces.end(), [](const Piece* piece) { return IsHonest(piece->kind); });
    std::ostringstream text;
    if (!missed.empty() && !read.notAccountedFor) {
        text << "\n  not used, though every byte is accounted for:";
        for (const std::string& name : missed) {
            text << " " << name;
        }
    }
    if (honest && read.notAccountedFor) {
        text << "\n  an honest file is not accounted for: " << *read.notAccountedFor;
    }
    if (text.str().empty()) {
        return std::nullopt;
    }
    for (const std::string& part : read.notUsed) {
        text << "\n  named: " << part;
    }
    return file.name + text.str();
}

// Every file of one to three pieces is read as the library reads its
// pieces: each CRL the library reads at a piece's start is used, unless the
// file is marked as not accounted for; and a file made only of honest
// pieces (CRLs, PEM blocks that decode, DER objects whose elements nest,
// white space, lines that end) never is. The pieces vary in the bytes a
// CRL's or an object's header can take; CRLs whose length octets are each of
// LF, CR, tab, space, '-', '0', 0x7f and 0x80 stand beside a smaller set of
// pieces.
TEST_F(CrlFileTest, EveryFileOfOneToThreePiecesIsReadAsTheLibraryReadsItsPieces)
{
    const Table& table = *s_table;

    // Every piece the table marks as a CRL is one the library reads alone,
    // and no other piece is.
    for (const auto& [piece, crl] : table.alone) {
        EXPECT_EQ(crl.has_value(), piece->kind == Kind::Crl || piece->kind == Kind::Carrier) << piece->name;
    }

    const auto started = std::chrono::steady_clock::now();
    int files = 0;
    int honest = 0;
    int failures = 0;
    table.ForEachFile(3, [&](const File& file) {
        ++files;
        honest += std::all_of(
            file.pieces.begin(), file.pieces.end(), [](const Piece* piece) { return IsHonest(piece->kind); });
        if (const auto difference = Check(file, table.crlNames); difference && ++failures <= 20) {
            ADD_FAILURE() << *difference;
        }
    });
    EXPECT_EQ(failures, 0) << "of " << files << " files";
    std::cout
        << files << " files of " << table.pieces.size() + table.variants.size() << " pieces (" << honest
        << " honest) read in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms\n";
}

// Parts that fail to decode stop nothing: after a thousand of them (a PEM
// block's CRL, a PEM block's base64, a DER object shaped as a CRL), the CRL
// after them is read, and the file is not accounted for. Honest bundles of
// any count are accounted for whole: certificates in PEM and DER, copies of
// a CRL (used once), lines in Latin-1.
TEST_F(CrlFileTest, APartThatFailsToDecodeLeavesTheRestRead)
{
    const std::string& last = PieceBytes("Prev");
    const std::string broken = "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n";
    // A block whose base64 the library does not decode.
    const std::string badBase64 = "-----BEGIN X509 CRL-----\n@@@@\n-----END X509 CRL-----\n";
    unsigned char decoded[3];
    ASSERT_LT(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>("@@@@"), 4), 0);
    // What is signed, an empty algorithm and a signature: a CRL's outline,
    // but no CRL the library decodes.
    const std::string shapedAsACrl = DerElement(0x30,
        DerElement(0x30,
            DerElement(0x02, "\x01") + DerElement(0x30, "") + DerElement(0x30, "") +
                DerElement(0x17, "261216000000Z")) +
            DerElement(0x30, "") + DerElement(0x03, std::string(1, '\0')));
    ASSERT_FALSE(LibraryReads({"", shapedAsACrl, Kind::DerObject}));
    for (const std::string& failing : {broken, badBase64, shapedAsACrl}) {
        SCOPED_TRACE(testing::PrintToString(failing));
        const CrlFileContents read = ReadCrlFile(TestSupport::Repeated(failing, 1000) + last);
        ASSERT_EQ(read.crls.size(), 1u);
        EXPECT_EQ(DerOf(read.crls.back().get()), PieceBytes("Drev"));
        EXPECT_TRUE(read.notAccountedFor.has_value());
    }
    const struct {
        const char* name;
        std::string unit;
        std::size_t crls;
    } honest[] = {
        {"PEM certificates", PieceBytes("Pcert"), 1},
        {"DER certificates", PieceBytes("Dcert"), 1},
        {"copies of an older CRL", PieceBytes("Dstale"), 2},
        {"copies of an older CRL in PEM", PieceBytes("Pstale"), 2},
        {"lines in Latin-1", PieceBytes("latin1"), 1},
    };
    for (const auto& row : honest) {
        SCOPED_TRACE(row.name);
        const CrlFileContents read = ReadCrlFile(TestSupport::Repeated(row.unit, 1001) + last);
        ASSERT_EQ(read.crls.size(), row.crls);
        EXPECT_EQ(DerOf(read.crls.back().get()), PieceBytes("Drev"));
        EXPECT_EQ(read.notAccountedFor, std::nullopt);
    }
}

// A CRL made by hand (its signature made up: reading never checks it) with
// these revoked entries.
std::string CrlWithEntries(const std::string& entries)
{
    const std::string algorithm = EcdsaWithSha256();
    const std::string issuer =
        Element(0x30, Element(0x31, Element(0x30, Element(0x06, "\x55\x04\x03") + Element(0x0c, "issuer"))));
    const std::string toBeSigned = DerElement(
        0x30, Element(0x02, "\x01") + algorithm + issuer + Element(0x17, "261216000000Z") + DerElement(0x30, entries));
    return DerElement(0x30, toBeSigned + algorithm + Element(0x03, std::string("\0\1\2\3", 4)));
}

// Each distinct CRL of a file is kept once, where it first stands, however
// many there are and however often each stands again.
TEST_F(CrlFileTest, EachDistinctCrlIsKeptOnceWhereItFirstStands)
{
    std::vector<std::string> crls;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        const std::string serial{static_cast<char>(1 + i / 256), static_cast<char>(i % 256)};
        crls.push_back(CrlWithEntries(Element(0x30, Element(0x02, serial) + Element(0x17, "261216000000Z"))));
        bytes += crls.back();
    }
    for (int i = 2999; i >= 0; i -= 3) {
        bytes += crls[i];
    }
    const CrlFileContents read = ReadCrlFile(bytes);
    ASSERT_EQ(read.crls.size(), crls.size());
    for (std::size_t i = 0; i < crls.size(); ++i) {
        ASSERT_EQ(DerOf(read.crls[i].get()), crls[i]) << "CRL " << i;
    }
    EXPECT_EQ(read.notAccountedFor, std::nullopt);
}

// The library holds each element of a CRL in a structure of its own, so a
// CRL is decoded only where it holds at most one element for every four of
// its bytes: entries with small serial numbers and a reason each (eight
// elements in 34 bytes, the ENUMERATED inside its OCTET STRING counted) are
// decoded; entries of a hundred extensions each are not, though the library
// would read them, and the CRL is named; the file is then not accounted for.
// The extensions are of 7 bytes (three elements: one for every 2.3 bytes) or
// of 9 bytes (one for every 3 bytes).
TEST_F(CrlFileTest, ACrlIsDecodedOnlyWhereItHoldsAtMostOneElementForEveryFourBytes)
{
    const std::string time = Element(0x17, "261216000000Z");
    const std::string reason =
        DerElement(0x30, Element(0x30, Element(0x06, "\x55\x1d\x15") + Element(0x04, Element(0x0a, "\x01"))));
    std::string fewElements;
    for (int i = 0; i < 10000; ++i) {
        fewElements += Element(0x30, Element(0x02, std::string(1, static_cast<char>(1 + i % 100))) + time + reason);
    }
    ASSERT_EQ(Element(0x30, Element(0x02, "\x05") + time + reason).size(), 34u);
    const std::string ordinary = CrlWithEntries(fewElements);
    ASSERT_TRUE(LibraryReads({"", ordinary, Kind::Crl}));
    // A hundred entries of a hundred extensions each (the OID 1.2 or 1.2.3.4,
    // and an empty OCTET STRING).
    const auto crowdedBy = [&time](const std::string& oid) {
        const std::string extension = Element(0x30, Element(0x06, oid) + Element(0x04, ""));
        std::string extensions;
        for (int i = 0; i < 100; ++i) {
            extensions += extension;
        }
        std::string entries;
        for (int i = 0; i < 100; ++i) {
            entries += DerElement(0x30, Element(0x02, "\x05") + time + DerElement(0x30, extensions));
        }
        return std::pair(extension.size(), CrlWithEntries(entries));
    };
    for (const auto& [extensionSize, crowded] : {crowdedBy("\x2a"), crowdedBy("\x2a\x03\x04")}) {
        SCOPED_TRACE("extensions of " + std::to_string(extensionSize) + " bytes");
        ASSERT_TRUE(LibraryReads({"", crowded, Kind::Crl}));
        const CrlFileContents read = ReadCrlFile(ordinary + crowded);
        ASSERT_EQ(read.crls.size(), 1u);
        EXPECT_EQ(DerOf(read.crls.front().get()), ordinary);
        const std::string named = "the DER object at offset " + std::to_string(ordinary.size()) + " (" +
            std::to_string(crowded.size()) + " bytes) holds more than one element for every 4 of its bytes, so it " +
            "is not decoded";
        EXPECT_EQ(read.notUsed, std::vector<std::string>{named});
        EXPECT_EQ(read.notAccountedFor, named);
        // In a PEM block too.
        EXPECT_EQ(ReadCrlFile(PemBlock("X509 CRL", crowded)).notUsed,
            std::vector<std::string>{"PEM block 1 ('X509 CRL') holds more than one element for every 4 of its "
                                     "bytes, so it is not decoded"});
    }
}

// The CRLs a file keeps take at most 20 times its bytes and 64 KiB as the
// library holds them. Distinct 22-byte CRLs, each of which the library
// holds in some thirty times its bytes, fill a file of 256 KiB: the library
// would hold all of them in more than that, so the first are kept, as many
// as it holds in that, and the rest is named and not accounted for.
TEST_F(CrlFileTest, TheCrlsAFileKeepsTakeAtMost20TimesItsBytesAsTheLibraryHoldsThem)
{
    const std::string file = TestSupport::DistinctSmallestCrls(256 << 10);
    const std::size_t crlSize = TestSupport::SmallestCrl(0).size();
    const std::size_t crls = file.size() / crlSize;
    const long most = 20 * static_cast<long>(file.size()) + (64 << 10);
    // The CRLs are all of one shape: the library holds each in about as
    // much, measured on some of them, at the start and at the end.
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < 32; ++i) {
        sample.push_back(file.substr((i < 16 ? i : crls - 32 + i) * crlSize, crlSize));
    }
    long least = std::numeric_limits<long>::max();
    long largest = 0;
    for (const TestSupport::LibraryCrlDecode& decode : TestSupport::LibraryCrlDecodes(CRL_ALLOCATIONS, sample)) {
        ASSERT_TRUE(decode.whole);
        least = std::min(least, decode.heldBytes);
        largest = std::max(largest, decode.heldBytes);
    }
    ASSERT_GT(least * static_cast<long>(crls), most);

    const CrlFileContents read = ReadCrlFile(file);
    ASSERT_FALSE(read.crls.empty());
    for (std::size_t i = 0; i < read.crls.size(); ++i) {
        ASSERT_EQ(DerOf(read.crls[i].get()), file.substr(i * crlSize, crlSize)) << i;
    }
    EXPECT_LE(largest * static_cast<long>(read.crls.size()), most);
    const std::string first = "the DER object at offset " + std::to_string(read.crls.size() * crlSize) +
        " (22 bytes) is not decoded: with the CRLs read before it, it would take more than 20 times the file's bytes";
    EXPECT_EQ(read.notAccountedFor, first);
}

// Only the values of the extensions the library decodes when it reads a
// CRL count toward its elements (DerOutline's tests measure which): an
// entry's private, non-critical extension of 4000 zero bytes, 2000 NULLs or
// 2000 empty SEQUENCEs, which the library keeps as one OCTET STRING, leaves
// its CRL decoded; an entry's certificate issuer naming 2000 empty names,
// which the library decodes name by name, leaves it crowded.
TEST_F(CrlFileTest, OnlyTheValuesOfExtensionsTheLibraryDecodesCountTowardACrlsElements)
{
    const std::string privateKind("\x2b\x06\x01\x04\x01\x81\xfd\x59\x02", 9);
    const std::string certificateIssuer("\x55\x1d\x1d", 3);
    const struct {
        const char* name;
        std::string kind;
        std::string value;
        bool decoded;
    } rows[] = {
        {"a private extension of 4000 zero bytes", privateKind, std::string(4000, '\0'), true},
        {"a private extension of 2000 NULLs", privateKind, TestSupport::Repeated(std::string("\x05\x00", 2), 2000),
            true},
        {"a private extension of 2000 empty SEQUENCEs", privateKind,
            TestSupport::Repeated(std::string("\x30\x00", 2), 2000), true},
        {"a certificate issuer of 2000 empty names", certificateIssuer,
            DerElement(0x30, TestSupport::Repeated(std::string("\x81\x00", 2), 2000)), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string extension = DerElement(0x30, Element(0x06, row.kind) + DerElement(0x04, row.value));
        const std::string crl = CrlWithEntries(
            DerElement(0x30, Element(0x02, "\x05") + Element(0x17, "261216000000Z") + DerElement(0x30, extension)));
        ASSERT_TRUE(LibraryReads({"", crl, Kind::Crl}));
        const CrlFileContents read = ReadCrlFile(crl);
        EXPECT_EQ(read.crls.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(read.notAccountedFor,
            row.decoded ? std::nullopt
                        : std::optional("the DER object at offset 0 (" + std::to_string(crl.size()) +
                              " bytes) holds more than one element for every 4 of its "
                              "bytes, so it is not decoded"));
    }
}

// How many constructed elements deep the library's parse of the DER nests
// (asn1parse's deepest "d=" of a constructed element, plus one).
int ConstructedDepth(const std::string& der)
{
    Ssl::Bio bio(BIO_new(BIO_s_mem()));
    if (ASN1_parse_dump(
            bio.get(), reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()), 0, 0) != 1) {
        throw std::runtime_error("the library does not parse the DER");
    }
    char* text = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &text);
    std::istringstream lines(std::string(text, static_cast<std::size_t>(size)));
    int deepest = -1;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t depth = line.find(":d=");
        if (depth != std::string::npos && line.find(" cons: ") != std::string::npos) {
            deepest = std::max(deepest, std::stoi(line.substr(depth + 3)));
        }
    }
    return deepest + 1;
}

// A certificate, in DER or in a CERTIFICATE block, is accounted for
// exactly where the library's d2i_X509 takes its bytes whole: the test
// material's certificates, each with every one of its bytes changed to 0x00,
// 0xff and itself with its low bit flipped.
TEST_F(CrlFileTest, ACertificateIsAccountedForWhereTheLibraryDecodesItWhole)
{
    int whole = 0;
    int differences = 0;
    for (const std::string name : {"root", "intermediate", "maker"}) {
        const std::string certificate = s_fixtures->Der(name);
        for (std::size_t at = 0; at < certificate.size(); ++at) {
            const auto byte = static_cast<unsigned char>(certificate[at]);
            for (const unsigned char value : {0x00, 0xff, byte ^ 1}) {
                std::string changed = certificate;
                changed[at] = static_cast<char>(value);
                const bool decoded = LibraryReadsCertificate(changed);
                whole += decoded;
                for (const std::string& file : {changed, PemBlock("CERTIFICATE", changed)}) {
                    const CrlFileContents read = ReadCrlFile(file);
                    if (read.notAccountedFor.has_value() == decoded && ++differences <= 10) {
                        ADD_FAILURE() << name << ", byte " << at << " made " << int(value) << ": d2i_X509 "
                                      << (decoded ? "takes it whole" : "does not")
                                      << "; the reader: " << read.notAccountedFor.value_or("accounted for");
                    }
                }
            }
        }
    }
    EXPECT_GT(whole, 1000);
}

// A DER object is one unit before any line is looked for, whatever its
// length octets read as: between an older CRL in PEM and the revoking one in
// DER, a certificate (in DER, or with an indefinite length) and a PKCS#7
// bundle of certificates, whose names' attributes sit nine constructed
// elements deep, are read whole and accounted for; objects that no decode
// takes, of every length whose length octets hold a tab, a line end, a CR or
// a space, are passed over whole and named as not accounted for. Either way
// both CRLs are read. A line in Latin-1 that starts as a SEQUENCE ('0' and a
// length octet) whose length does not fit is still a line; one whose length
// takes in the next CRL's first bytes is an object no decode takes.
TEST_F(CrlFileTest, ADerObjectIsOneUnitWhateverItsLengthOctetsReadAs)
{
    const std::string older = PieceBytes("Pstale");
    const std::string& revoking = PieceBytes("Drev");
    const std::string bundle = s_fixtures->CertificateBundle({"intermediate", "maker"});
    ASSERT_EQ(ConstructedDepth(bundle), 9);
    const std::string at = " at offset " + std::to_string(older.size()) + " (";
    const struct {
        std::string object;
        std::string named;
    } decoded[] = {
        {PieceBytes("Dcert"),
            "the certificate" + at + std::to_string(PieceBytes("Dcert").size()) + " bytes) is not a CRL"},
        {PieceBytes("Dbercert"),
            "the certificate" + at + std::to_string(PieceBytes("Dbercert").size()) + " bytes) is not a CRL"},
        {bundle, ""},
    };
    for (const auto& [object, named] : decoded) {
        SCOPED_TRACE(testing::PrintToString(object.substr(0, 4)) + ", " + std::to_string(object.size()) + " bytes");
        ASSERT_TRUE(LibraryReadsCertificate(object) || named.empty());
        const CrlFileContents read = ReadCrlFile(older + object + revoking);
        ASSERT_EQ(read.crls.size(), 2u);
        EXPECT_EQ(DerOf(read.crls.back().get()), revoking);
        EXPECT_EQ(read.notUsed, named.empty() ? std::vector<std::string>{} : std::vector<std::string>{named});
        EXPECT_EQ(read.notAccountedFor, std::nullopt);
    }
    std::vector<std::string> objects;
    for (const unsigned char byte : {0x09, 0x0a, 0x0d, 0x20}) {
        objects.push_back(NestedObject(2 + byte));
        for (int other = 0; other < 256; ++other) {
            objects.push_back(NestedObject(4 + (std::size_t{byte} << 8 | other)));
            if (other > 0 && other <= 0x20) {
                objects.push_back(NestedObject(4 + (std::size_t(other) << 8 | byte)));
            }
        }
    }
    for (const std::string& object : objects) {
        SCOPED_TRACE(testing::PrintToString(object.substr(0, 4)) + ", " + std::to_string(object.size()) + " bytes");
        ASSERT_FALSE(LibraryReads({"", object, Kind::DerObject}) || LibraryReadsCertificate(object));
        const CrlFileContents read = ReadCrlFile(older + object + revoking);
        ASSERT_EQ(read.crls.size(), 2u);
        EXPECT_EQ(DerOf(read.crls.back().get()), revoking);
        const std::string named = "the DER object" + at + std::to_string(object.size()) +
            " bytes) is not a CRL, a certificate or a PKCS#7 that the library decodes";
        EXPECT_EQ(read.notUsed, std::vector<std::string>{named});
        EXPECT_EQ(read.notAccountedFor, named);
    }
    for (const std::string line : {"0\xe9t\xe9 2026\n", "0\x85 r\xe9voqu\xe9s\n"}) {
        SCOPED_TRACE(testing::PrintToString(line));
        const CrlFileContents read = ReadCrlFile(older + line + revoking);
        ASSERT_EQ(read.crls.size(), 2u);
        EXPECT_EQ(read.notUsed,
            std::vector<std::string>{"the line" + at + std::to_string(line.size()) + " bytes) is not text"});
    }
    const std::string swallowing = "0 r\xe9voqu\xe9s\n";
    const CrlFileContents read = ReadCrlFile(older + swallowing + revoking);
    EXPECT_EQ(read.crls.size(), 1u);
    EXPECT_EQ(read.notAccountedFor,
        "the DER object" + at + "34 bytes) is not a CRL, a certificate or a PKCS#7 that the library decodes");
}

// A CRL whose first bytes read as a line of text ("0Q080\n" for one of 83
// bytes, "0~0e0\n" for one of 128) is read at every line start, as the
// library reads it alone: after a line of text, of other bytes or of white
// space, and with its length in any number of octets. After text with no
// line end, or whose line ends in CR only, no CRL is looked for: what
// follows is named.
TEST_F(CrlFileTest, AShortCrlWhoseFirstBytesReadAsTextIsReadAtEveryLineStart)
{
    for (const std::size_t size : {83u, 128u, 129u}) {
        const std::string crl = ShortCrl(size);
        ASSERT_TRUE(LibraryReads({"", crl, Kind::Crl})) << size;
        const struct {
            const char* name;
            std::string before;
            bool read;
        } rows[] = {
            {"alone", "", true},
            {"after a comment line", "# CRLs\n", true},
            {"after a comment line ending in CR LF", "# CRLs\r\n", true},
            {"after a line in UTF-8", "# R\xc3\xa9vocation\n", true},
            {"after a line in Latin-1", "# R\xe9vocation\n", true},
            {"after white space", " \t\n", true},
            {"after a comment line and a space", "# CRLs\n ", true},
            {"after a comment without a line end", "# CRLs", false},
            {"after a comment ending in CR only", "# CRLs\r", false},
        };
        // The same CRL with its length in five octets, leading zeros first,
        // as the library reads it too.
        const std::string longForm = std::string("\x30\x85\x00\x00\x00\x00", 6) + crl[1] + crl.substr(2);
        ASSERT_TRUE(LibraryReads({"", longForm, Kind::Crl})) << size;
        EXPECT_EQ(ReadCrlFile("# CRLs\n" + longForm).crls.size(), 1u) << size;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + row.name);
            const CrlFileContents read = ReadCrlFile(row.before + crl);
            ASSERT_EQ(read.crls.size(), row.read ? 1u : 0u);
            if (row.read) {
                EXPECT_EQ(DerOf(read.crls.front().get()), crl);
            } else {
                EXPECT_FALSE(read.notUsed.empty());
            }
        }
    }
}

// A line holding any one byte, then a CRL in DER: the line ends at its line
// end and the CRL after it is read. A line that is not text is named; one
// that holds a lower byte (a control character) is named and not accounted
// for. Before a PEM block the line never hides the CRL.
TEST_F(CrlFileTest, ALineOfAnyByteEndsAtItsLineEndWhereItsBytesAreFrom0x20Up)
{
    const std::string& crl = PieceBytes("Drev");
    const std::string& pem = PieceBytes("Prev");
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const char byte = static_cast<char>(value);
        const std::string line = std::string("# a") + byte + "z\n";
        const CrlFileContents read = ReadCrlFile(line + crl);
        ASSERT_EQ(read.crls.size(), 1u);
        EXPECT_EQ(DerOf(read.crls.front().get()), crl);
        if (value >= 0x20 || byte == '\t' || byte == '\r' || byte == '\n') {
            EXPECT_EQ(read.notUsed,
                IsText(line) ? std::vector<std::string>{}
                             : std::vector<std::string>{"the line at offset 0 (6 bytes) is not text"});
            EXPECT_EQ(read.notAccountedFor, std::nullopt);
        } else {
            EXPECT_EQ(read.notUsed, std::vector<std::string>{"the line at offset 0 (6 bytes) holds control bytes"});
            EXPECT_EQ(read.notAccountedFor, read.notUsed.front());
        }
        EXPECT_EQ(ReadCrlFile(line + pem).crls.size(), 1u);
    }
    // The reader asks sixteen bytes at once where it can: a control byte,
    // DEL, a Latin-1 byte and a letter stand at every place of a line's first
    // three such pieces, and of white space's.
    for (const char byte : {'\x00', '\x01', '\x1f', '\x7f', '\xe9', 'z'}) {
        for (std::size_t place = 0; place < 48; ++place) {
            for (const char before : {'#', ' '}) {
                SCOPED_TRACE(testing::PrintToString(std::string(1, byte)) + " after " + std::to_string(place) + " '" +
                    before + "'");
                const std::string line = std::string(place, before) + byte + "z\n";
                const std::size_t from = before == ' ' ? place : 0;
                const std::string where =
                    " at offset " + std::to_string(from) + " (" + std::to_string(line.size() - from) + " bytes)";
                const CrlFileContents read = ReadCrlFile(line + crl);
                ASSERT_EQ(read.crls.size(), 1u);
                const bool control = static_cast<unsigned char>(byte) < 0x20;
                EXPECT_EQ(read.notUsed,
                    control ? std::vector<std::string>{"the line" + where + " holds control bytes"}
                        : IsText(line.substr(from)) ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"the line" + where + " is not text"});
                EXPECT_EQ(read.notAccountedFor.has_value(), control);
            }
        }
    }
}

// A PEM block is read where its BEGIN text starts a stretch, however many
// dashes stand before it (only the last five of a run can start BEGIN text),
// at the start, after a line end, after a line with none and after a CRL
// read whole: the dashes before it are a line of text.
TEST_F(CrlFileTest, APemBlockIsReadAfterAnyRunOfDashes)
{
    const std::string& stale = PieceBytes("Dstale");
    const std::string& pem = PieceBytes("Prev");
    for (const std::string& before : {std::string(), std::string("\n"), std::string("x"), stale}) {
        for (std::size_t dashes = 0; dashes <= 12; ++dashes) {
            SCOPED_TRACE(std::to_string(before.size()) + " bytes and " + std::to_string(dashes) + " dashes before");
            const CrlFileContents read = ReadCrlFile(before + std::string(dashes, '-') + pem);
            ASSERT_EQ(read.crls.size(), before == stale ? 2u : 1u);
            EXPECT_EQ(DerOf(read.crls.back().get()), PieceBytes("Drev"));
            EXPECT_EQ(read.notUsed, std::vector<std::string>{});
            EXPECT_EQ(read.notAccountedFor, std::nullopt);
        }
    }
}

// A DER CRL whose own bytes hold BEGIN text, in an extension of its own or
// of a revoked entry (up to a whole PEM block of another CRL), is read whole
// wherever it stands, and so is everything after it; a DER certificate
// whose subject is a BEGIN line is passed over whole. But where the block of
// that BEGIN has its END line at or past the object's end, the block is
// real: the object (cut, as the library would still read it) is named, and
// the block is read. A cut PEM block before such a CRL runs to the next
// BEGIN, the one inside it, as before any BEGIN.
TEST_F(CrlFileTest, ACrlWhoseBytesHoldBeginTextIsReadWholeUnlessTheBlockIsReal)
{
    const std::string& older = PieceBytes("Dstale");
    const std::string olderPem = PemBlock("X509 CRL", older);
    const std::string& revoking = PieceBytes("Drev");
    const std::string carriesBlock =
        s_fixtures->MakeIntermediateCrl("carries-block", 24, "maker", {.carried = olderPem});
    const std::string entryCarriesBlock =
        s_fixtures->MakeIntermediateCrl("entry-carries-block", 24, "maker", {.entryCarried = olderPem});
    const std::string carriesBegin =
        s_fixtures->MakeIntermediateCrl("carries-begin", 24, "maker", {.carried = "-----BEGIN X509 CRL-----\n"});
    // A block on lines of its own, where the library's reading of PEM finds
    // it; and a BEGIN line alone, with no END after it.
    const std::string carriesLines =
        s_fixtures->MakeIntermediateCrl("carries-lines", 24, "maker", {.carried = "\n" + olderPem});
    const std::string carriesBeginLine =
        s_fixtures->MakeIntermediateCrl("carries-begin-line", 24, "maker", {.carried = "\n-----BEGIN X509 CRL-----\n"});
    const std::string objectHoldsLines = DerElement(0x30, DerElement(0x04, "\n" + olderPem));
    const std::string beginCertificate = s_fixtures->MakeCertificateNamed("begin-named", "-----BEGIN X509 CRL-----");
    // The revoking CRL cut 40 bytes short, its length running into the
    // base64 of a real block: as the library reads it, still a CRL.
    const std::string cut = revoking.substr(0, revoking.size() - 40);
    // A certificate cut so that its length runs over a BEGIN line and one
    // byte into the next block: as the library reads it, still a
    // certificate.
    const std::string beginLine = "-----BEGIN X509 CRL-----\n";
    const std::string certificate = s_fixtures->Der("intermediate");
    const std::string certificateCut = certificate.substr(0, certificate.size() - beginLine.size() - 1);
    ASSERT_TRUE(LibraryReadsCertificate(
        (certificateCut + beginLine + PemBlock("X509 CRL", revoking)).substr(0, certificate.size())));
    ASSERT_TRUE(LibraryReads({"", (cut + olderPem).substr(0, revoking.size()), Kind::Crl}));
    // An object of another kind (an OCTET STRING in a SEQUENCE) holding an
    // older CRL's PEM block up to its END line, which stands right after it.
    const std::string endingAtTheEndLine =
        DerElement(0x30, DerElement(0x04, olderPem.substr(0, olderPem.find("-----END "))));

    std::map<std::string, std::string> names = {{older, "older"}, {revoking, "revoking"},
        {carriesBlock, "carries a block"}, {entryCarriesBlock, "an entry carries a block"},
        {carriesBegin, "carries a BEGIN"}, {carriesLines, "carries a block on lines"},
        {carriesBeginLine, "carries a BEGIN line"}};
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> crls;
        // The parts named, or the first of them where not all.
        std::vector<std::string> named;
        bool all = true;
    } rows[] = {
        {"a CRL carrying a PEM block", carriesBlock, {"carries a block"}, {}},
        {"a CRL whose entry carries a PEM block", entryCarriesBlock, {"an entry carries a block"}, {}},
        {"an older CRL in PEM, then a CRL carrying a PEM block", olderPem + carriesBlock, {"older", "carries a block"},
            {}},
        {"a CRL carrying a PEM block, then an older CRL in PEM", carriesBlock + olderPem, {"carries a block", "older"},
            {}},
        {"an older CRL, a CRL whose entry carries a PEM block, the revoking CRL",
            olderPem + entryCarriesBlock + revoking, {"older", "an entry carries a block", "revoking"}, {}},
        {"a CRL carrying a BEGIN line, then an older CRL in PEM", carriesBegin + olderPem, {"carries a BEGIN", "older"},
            {}},
        // A block on lines of its own is what the library reads as PEM: the
        // object holds what may be a CRL, not read.
        {"a CRL carrying a PEM block on lines of its own, then the revoking CRL", carriesLines + revoking,
            {"carries a block on lines", "revoking"},
            {"the CRL at offset 0 (" + std::to_string(carriesLines.size()) +
                " bytes) holds a PEM block, which is not read"}},
        // An object no decode takes, holding BEGIN text, is read as lines.
        {"an object holding a PEM block on lines of its own", objectHoldsLines, {"older"},
            {"the line at offset 0 (9 bytes) holds control bytes"}},
        {"a CRL carrying a BEGIN line with no END after it", carriesBeginLine, {"carries a BEGIN line"},
            {"the CRL at offset 0 (" + std::to_string(carriesBeginLine.size()) +
                " bytes) holds a PEM block, which is not read"}},
        {"an older CRL, a certificate named as a BEGIN line, the revoking CRL", olderPem + beginCertificate + revoking,
            {"older", "revoking"},
            {"the certificate at offset " + std::to_string(olderPem.size()) + " (" +
                std::to_string(beginCertificate.size()) + " bytes) is not a CRL"}},
        // An object read whole whose length runs into a block: the block is
        // not read, and the object is named.
        {"a CRL cut so that its length runs into a real block", cut + olderPem, {"an unknown CRL"},
            {"the CRL at offset 0 (" + std::to_string(revoking.size()) +
                " bytes) holds a PEM block, which is not read"}},
        {"a certificate cut so that its length runs over a BEGIN line into the revoking CRL's block",
            certificateCut + beginLine + PemBlock("X509 CRL", revoking), {},
            {"the certificate at offset 0 (" + std::to_string(certificate.size()) + " bytes) is not a CRL",
                "the certificate at offset 0 (" + std::to_string(certificate.size()) +
                    " bytes) holds a PEM block, which is not read"}},
        // The rest of the CRL after the block is named too.
        {"a cut PEM block, then a CRL carrying a PEM block", PieceBytes("Pcut") + carriesBlock, {"older"},
            {"PEM block 1 ('X509 CRL') has no END line"}, false},
        {"an object that ends where a real block's END line starts, then the revoking CRL",
            endingAtTheEndLine + olderPem.substr(olderPem.find("-----END ")) + revoking, {"older", "revoking"},
            {"the line at offset 0 (" + std::to_string(endingAtTheEndLine.find("-----BEGIN ")) +
                " bytes) holds control bytes"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CrlFileContents read = ReadCrlFile(row.bytes);
        std::vector<std::string> crls;
        for (const Ssl::Crl& crl : read.crls) {
            crls.push_back(NameOf(crl.get(), names));
        }
        EXPECT_EQ(crls, row.crls);
        if (row.all) {
            EXPECT_EQ(read.notUsed, row.named);
        } else {
            ASSERT_GT(read.notUsed.size(), row.named.size());
            EXPECT_EQ(std::vector(read.notUsed.begin(), read.notUsed.begin() + row.named.size()), row.named);
        }
    }
}

// Where revocation is required, the chain check refuses whatever it
// refuses under best-effort revocation, and whatever it refuses on a file of
// the CRLs the library reads at the file's pieces' starts, as PEM blocks: on
// every file of the table and on files of many parts, in the CRL folder
// beside an older CRL of the issuer that does not list the signer, and as
// the answer of the signer's distribution point. The check of a chain takes
// from a file only the CRLs read and whether every byte was accounted for,
// so of the files that read alike the first stands for the others.
TEST_F(CrlFileTest, RequiredRevocationRefusesWhateverBestEffortOrTheLibrarysCrlsRefuse)
{
    // The folder road's folder has the older CRL too.
    const BothRoads roads;
    roads.Write(false, "older.crl", PieceBytes("Dstale"));

    const std::string& revoking = PieceBytes("Drev");
    std::vector<std::pair<std::string, std::string>> manyParts(3);
    manyParts[0].first = "the revoking CRL, then 1001 BEGIN lines without an END";
    manyParts[0].second = revoking;
    manyParts[1].first = "the revoking CRL in PEM, then 1000 copies of an older CRL";
    manyParts[1].second = PieceBytes("Prev");
    manyParts[2].first = "an older CRL, 999 of another issuer, then the revoking CRL";
    manyParts[2].second = PieceBytes("Dstale");
    for (int i = 0; i < 1001; ++i) {
        manyParts[0].second += "-----BEGIN X509 CRL-----\n";
        manyParts[1].second += i < 1000 ? PieceBytes("Dstale") : "";
        manyParts[2].second += i < 999 ? PieceBytes("Dother") : "";
    }
    manyParts[2].second += revoking;

    auto verdict = [&roads](RevocationCheck revocation, bool fetched) { return roads.Verdict(revocation, fetched); };
    // The file of the CRLs the library reads at its pieces' starts, as PEM
    // blocks: what required revocation decides on them, on each road.
    std::map<std::pair<std::vector<std::string>, bool>, std::string> oracleVerdicts;
    auto oracleVerdict = [&](const std::vector<std::string>& crls, bool fetched) {
        const auto known = oracleVerdicts.find({crls, fetched});
        if (known != oracleVerdicts.end()) {
            return known->second;
        }
        std::string pem;
        for (const std::string& crl : crls) {
            pem += PemBlock("X509 CRL", crl);
        }
        roads.Write(fetched, "table.crl", pem);
        return oracleVerdicts[{crls, fetched}] = verdict(RevocationCheck::Required, fetched);
    };
    int files = 0;
    int laxer = 0;
    int laxerThanTheLibrary = 0;
    std::map<std::string, int> pairs;
    auto check = [&](const std::string& name, std::string_view bytes,
                     const std::optional<std::vector<std::string>>& oracle) {
        ++files;
        for (const bool fetched : {false, true}) {
            const std::string road = fetched ? ", fetched" : ", from the folder";
            const std::string library = oracle ? oracleVerdict(*oracle, fetched) : "";
            roads.Write(fetched, "table.crl", bytes);
            const std::string bestEffort = verdict(RevocationCheck::BestEffort, fetched);
            const std::string required = verdict(RevocationCheck::Required, fetched);
            ++pairs["best-effort " + bestEffort + ", required " + required];
            if (bestEffort != "trusted" && required == "trusted" && ++laxer <= 20) {
                ADD_FAILURE() << name << road << ": best-effort " << bestEffort << ", required trusted";
            }
            if (oracle && library != "trusted" && required == "trusted" && ++laxerThanTheLibrary <= 20) {
                ADD_FAILURE() << name << road << ": the library's CRLs as PEM " << library << ", required trusted";
            }
        }
    };
    // Files alike in what the check takes from them (the CRLs read, whether
    // every byte is accounted for) and in the library's CRLs are checked once.
    using Alike = std::tuple<std::vector<std::string>, bool, std::optional<std::vector<std::string>>>;
    std::map<Alike, std::pair<std::string, std::string>> alike;
    auto add = [&](const std::string& name, const std::string& bytes,
                   const std::optional<std::vector<std::string>>& oracle) {
        const CrlFileContents read = ReadCrlFile(bytes);
        std::vector<std::string> crls;
        for (const Ssl::Crl& crl : read.crls) {
            crls.push_back(DerOf(crl.get()));
        }
        alike.try_emplace({crls, read.notAccountedFor.has_value(), oracle}, name, bytes);
    };
    s_table->ForEachFile(3, [&](const File& file) { add(file.name, file.joined, CrlsAtPieceStarts(file)); });
    for (const auto& [name, bytes] : manyParts) {
        add(name, bytes, std::nullopt);
    }
    for (const auto& [key, file] : alike) {
        check(file.first, file.second, std::get<2>(key));
    }
    EXPECT_EQ(laxer, 0) << "of " << files << " files";
    EXPECT_EQ(laxerThanTheLibrary, 0) << "of " << files << " files";
    std::cout << files << " files that read apart, on both roads:\n";
    for (const auto& [pair, count] : pairs) {
        std::cout << "  " << count << " times " << pair << "\n";
    }
}

// Objects nested so that they share their last byte, about `size` bytes in
// all: each has a CRL's outline (what is signed, an algorithm and a
// signature) but is none, and then holds a PEM certificate block and the
// next; the innermost holds a BEGIN line only. After them, lines of dashes
// and an END line.
std::string NestedObjectsSharingTheirLastByte(std::size_t size)
{
    const std::string block = "-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n";
    const std::string outline = DerElement(0x30,
                                    DerElement(0x02, "\x01") + DerElement(0x30, "") + DerElement(0x30, "") +
                                        DerElement(0x17, "261216000000Z")) +
        DerElement(0x30, "") + DerElement(0x03, std::string(1, '\0'));
    const std::string held = outline + DerElement(0x04, block);
    const std::string innermost = DerElement(0x30, outline + DerElement(0x04, "-----BEGIN CERTIFICATE-----\n"));
    // Each level's header and what it holds before the next, innermost first.
    std::vector<std::string> levels;
    for (std::size_t nested = innermost.size(); nested < size;) {
        const std::size_t contents = held.size() + nested;
        levels.push_back(
            (contents < 0x80 ? std::string{'\x30', static_cast<char>(contents)} : SequenceHeader(contents)) + held);
        nested += levels.back().size();
    }
    std::string bytes;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        bytes += *level;
    }
    return bytes + innermost + "-----\n-----\n-----END CERTIFICATE-----\n";
}

// A file of the CRL folder that is not read whole (larger than 16 MiB, a
// link to nothing) could hold the
// newest CRL of the issuer: beside the issuer's CRL, best-effort revocation
// trusts the chain and names the file skipped with its reason; required
// revocation refuses it, and names the file and why, also where the check
// fails first for want of the issuer's CRL. A folder inside the CRL folder is
// no file and fails nothing.
TEST_F(CrlFileTest, RequiredRevocationTrustsNoCrlFolderWithAFileNotReadWhole)
{
    namespace fs = std::filesystem;
    const Certificate signer = *Certificate::FromDer(s_fixtures->Der("maker"));
    const Certificate intermediate = *Certificate::FromDer(s_fixtures->Der("intermediate"));
    const Certificate root = *Certificate::FromDer(s_fixtures->Der("root"));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Why the file is skipped; empty where it is not.
        std::string why;
        // The first part not accounted for, where not the whole file.
        std::string notAccounted{};
    } rows[] = {
        {"larger than 16 MiB",
            [](const fs::path& path) {
                WriteFileText(path, "");
                fs::resize_file(path, (16u << 20) + 1);
            },
            "it is larger than 16777216 bytes"},
        {"a link to nothing", [](const fs::path& path) { fs::create_symlink("nowhere", path); }, "it cannot be read"},
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }, ""},
    };
    for (const auto& row : rows) {
        for (const bool issuerCrl : {true, false}) {
            for (const RevocationCheck revocation : {RevocationCheck::BestEffort, RevocationCheck::Required}) {
                const bool required = revocation == RevocationCheck::Required;
                SCOPED_TRACE(std::string(row.name) + (issuerCrl ? ", beside the issuer's CRL" : ", alone") +
                    (required ? ", required" : ", best-effort"));
                TestSupport::TempFolder folder;
                fs::copy_file(s_fixtures->Pem("root").parent_path() / "root.crl", folder.Path() / "root.crl");
                if (issuerCrl) {
                    WriteFileText(folder.Path() / "intermediate.crl", PieceBytes("Dnew"));
                }
                const fs::path file = folder.Path() / "unread.crl";
                row.make(file);
                ChainCheck check;
                check.anchors = {root};
                check.revocation = revocation;
                check.crlFolder = folder.Path();
                TestSupport::TestLog log;
                const util::VoidOrError verified = VerifyChain(signer, {intermediate}, check);

                const bool trusted = !required || (issuerCrl && row.why.empty());
                EXPECT_EQ(
                    verified.has_error() ? verified.get_error() : "", trusted ? "" : "unable to get certificate CRL");
                std::vector<std::string> expected;
                if (row.name == std::string("a folder")) {
                    expected.push_back("The CRL '" + file.string() +
                        "' is skipped: it is not a regular file; revocation is not checked against it");
                } else {
                    expected.push_back("The CRL '" + file.string() + "' is skipped: " + row.why +
                        "; revocation is not checked against it");
                    if (required) {
                        expected.push_back("The CRL '" + file.string() +
                            "' is not read to its end, so revocation cannot be checked as required: " +
                            (row.notAccounted.empty() ? row.why : row.notAccounted));
                    }
                }
                EXPECT_EQ(CrlWarnings(log), expected);
            }
        }
    }
}

// The smallest CRL the library decodes is 21 bytes, built here field by
// field: what is signed holds an algorithm (a one-byte OID), an empty name
// and an empty time; then the algorithm again, and a BIT STRING of its
// unused-bits octet alone. Each of its nine elements takes two bytes of
// header at least, and the library refuses it with any field made smaller
// or left out, and every part of it cut short. So a part that ends the file
// with fewer bytes cannot hide a CRL: it is named, but accounted for (a
// trailing NUL, a DOS end-of-file byte); one as long, or one that does not
// end the file, is not.
TEST_F(CrlFileTest, APartThatEndsTheFileShorterThanTheSmallestCrlIsNamedButAccountedFor)
{
    const auto decodes = [](const std::string& der) {
        const auto* at = reinterpret_cast<const unsigned char*>(der.data());
        const Ssl::Crl crl(d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())));
        ERR_clear_error();
        return crl != nullptr;
    };
    const auto crl = [](const std::string& toBeSigned, const std::string& algorithm, const std::string& signature) {
        return Element(0x30, Element(0x30, toBeSigned) + algorithm + signature);
    };
    const std::string algorithm = Element(0x30, Element(0x06, "\x2a"));
    const std::string name = Element(0x30, "");
    const std::string time = Element(0x17, "");
    const std::string signature = Element(0x03, std::string(1, '\0'));
    const std::string noOid = Element(0x30, "");
    const std::string emptyOid = Element(0x30, Element(0x06, ""));
    const std::string emptySignature = Element(0x03, "");
    const std::string smallest = crl(algorithm + name + time, algorithm, signature);
    ASSERT_TRUE(decodes(smallest));
    const std::vector<std::string> smaller = {
        crl(noOid + name + time, algorithm, signature),
        crl(algorithm + name + time, noOid, signature),
        crl(emptyOid + name + time, algorithm, signature),
        crl(algorithm + name + time, emptyOid, signature),
        crl(algorithm + name + time, algorithm, emptySignature),
        crl(name + time, algorithm, signature),
        crl(algorithm + time, algorithm, signature),
        crl(algorithm + name, algorithm, signature),
        crl(algorithm + name + time, "", signature),
        crl(algorithm + name + time, algorithm, ""),
        Element(0x30, algorithm + signature),
    };
    for (const std::string& shape : smaller) {
        EXPECT_LT(shape.size(), smallest.size());
        EXPECT_FALSE(decodes(shape)) << testing::PrintToString(shape);
    }
    for (std::size_t size = 0; size < smallest.size(); ++size) {
        EXPECT_FALSE(decodes(smallest.substr(0, size))) << size;
    }

    const std::size_t least = smallest.size();
    const std::string& pem = PieceBytes("Prev");
    const std::string& der = PieceBytes("Drev");
    // A SEQUENCE of `size` bytes whose OCTET STRING runs past it: its
    // elements do not nest, and it is passed over by its length.
    const auto unnested = [](std::size_t size) { return DerElement(0x30, "\x04\x7f" + std::string(size - 4, '\x01')); };
    const auto part = [](std::size_t offset, std::size_t size) {
        return "the line at offset " + std::to_string(offset) + " (" + std::to_string(size) +
            " bytes) holds control bytes";
    };
    const struct {
        const char* name;
        std::string bytes;
        // The part named: at the end, after the revoking CRL.
        std::string named;
        bool accounted;
    } rows[] = {
        {"PEM, then a NUL", pem + '\0', part(pem.size(), 1), true},
        {"PEM, then a ^Z", pem + '\x1a', part(pem.size(), 1), true},
        {"PEM, then CR LF and a ^Z", pem + "\r\n\x1a", part(pem.size() + 2, 1), true},
        {"DER, then a NUL", der + '\0', part(der.size(), 1), true},
        {"DER, then a ^Z", der + '\x1a', part(der.size(), 1), true},
        {"PEM, then stray bytes one fewer than the smallest CRL", pem + std::string(least - 1, '\x01'),
            part(pem.size(), least - 1), true},
        {"PEM, then stray bytes as many as the smallest CRL", pem + std::string(least, '\x01'), part(pem.size(), least),
            false},
        {"DER, then a SEQUENCE one byte shorter than the smallest CRL", der + unnested(least - 1),
            "the DER object at offset " + std::to_string(der.size()) + " (" + std::to_string(least - 1) +
                " bytes) is not a CRL, a certificate or a PKCS#7 that the library decodes",
            true},
        {"DER, then a SEQUENCE as long as the smallest CRL", der + unnested(least),
            "the DER object at offset " + std::to_string(der.size()) + " (" + std::to_string(least) +
                " bytes) is not a CRL, a certificate or a PKCS#7 that the library decodes",
            false},
        {"PEM, a NUL, then another PEM CRL", pem + '\0' + PieceBytes("Pnew"), part(pem.size(), 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CrlFileContents read = ReadCrlFile(row.bytes);
        ASSERT_FALSE(read.crls.empty());
        EXPECT_EQ(DerOf(read.crls.front().get()), der);
        EXPECT_EQ(read.notUsed, std::vector<std::string>{row.named});
        EXPECT_EQ(read.notAccountedFor, row.accounted ? std::nullopt : std::optional(row.named));
    }
}

// The CRL folder of an honest user: the issuer's CRL in PEM or DER with a
// trailing NUL or a DOS end-of-file byte (^Z), or in PEM beside the hidden
// files of a desktop or an editor (.DS_Store, an AppleDouble "._" file, a
// swap file holding the CRL's text among binary bytes) or of a Windows share
// (desktop.ini, Thumbs.db). Required revocation
// decides as best-effort does: it refuses the issuer's revoking CRL, and
// trusts the chain on a newer one that does not list the signer. The
// trailing byte is named; a hidden file is skipped unread, named so. On the
// other side, a file that holds the revoking CRL where it is not read
// (written as UTF-16, in a gzip archive, or past 16 MiB) stays named and
// failed closed under required, beside an older CRL that passes the chain.
TEST_F(CrlFileTest, RequiredRevocationTrustsAnHonestCrlFolderAndNoneThatMayHideACrl)
{
    namespace fs = std::filesystem;
    const Certificate signer = *Certificate::FromDer(s_fixtures->Der("maker"));
    const Certificate intermediate = *Certificate::FromDer(s_fixtures->Der("intermediate"));
    const Certificate root = *Certificate::FromDer(s_fixtures->Der("root"));
    const std::string& revoking = PieceBytes("Prev");
    const std::string dsStore = std::string("\0\0\0\1Bud1\0\0\x10\0\0\0\x08\0", 16) + std::string(48, '\0');
    const std::string appleDouble = std::string("\0\x05\x16\x07\0\x02\0\0", 8) + "Mac OS X        " +
        std::string("\0\x02\0\0\0\x09\0\0\0\x32\0\0\x0e\xb0\0\0\0\x02\0\0\x0e\xe2\0\0\x01\x1e", 26) +
        std::string(64, '\0');
    const auto swap = [](const std::string& text) {
        return "b0VIM 9.0" + std::string(3, '\0') + "\x10\x42\0\0\x8a\x1c\x65\x66" + std::string(984, '\0') + text;
    };
    std::string utf16 = "\xff\xfe";
    for (const char c : revoking) {
        utf16 += std::string{c, '\0'};
    }
    TestSupport::TempFolder scratch;
    WriteFileText(scratch.Path() / "crl.pem", revoking);
    TestSupport::RunProgram("gzip", {"-n", (scratch.Path() / "crl.pem").string()});
    const std::string gzip = ReadFileText(scratch.Path() / "crl.pem.gz");
    const std::string large = revoking + std::string((16u << 20) + 1 - revoking.size(), '\n');

    const auto skipped = [](const std::string& why) {
        return "is skipped: " + why + "; revocation is not checked against it";
    };
    const std::string hidden = skipped("it is a hidden file (its name starts with '.')");
    const std::string windowsHidden = skipped("it is a hidden file of a Windows share");
    // A Windows share's folder settings (in UTF-16, as Windows writes them),
    // and its thumbnail cache (a compound file: its signature, then sectors).
    std::string desktopIni = "\xff\xfe";
    for (const char c : std::string("[.ShellClassInfo]\r\nIconResource=C:\\Windows\\System32\\imageres.dll,-3\r\n")) {
        desktopIni += std::string{c, '\0'};
    }
    const std::string thumbsDb = std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + std::string(16, '\0') +
        "\x3e\0\x03\0\xfe\xff" + std::string(1024, '\0');
    // The first line of bytes that are no CRL, named as holding control
    // bytes.
    const auto notACrl = [](const std::string& bytes) {
        const std::size_t lineEnd = bytes.find('\n');
        return "the line at offset 0 (" + std::to_string(lineEnd == std::string::npos ? bytes.size() : lineEnd + 1) +
            " bytes) holds control bytes";
    };
    const struct {
        const char* name;
        // The file that holds the issuer's CRL, or stands beside it in
        // crl.pem (a hidden file, or one that may hide a CRL), and its bytes
        // made from the CRL's DER and PEM.
        std::string file;
        std::function<std::string(const std::string& der, const std::string& pem)> bytes;
        // The WARNING about the file, after "The CRL '<file>' "; none where
        // it is its last byte that is named.
        std::string warning;
        // The first part not accounted for, where the file may hide a CRL.
        std::string notAccounted{};
    } rows[] = {
        {"PEM, then a NUL", "crl.pem", [](auto&, auto& pem) { return pem + '\0'; }, ""},
        {"PEM, then a ^Z", "crl.pem", [](auto&, auto& pem) { return pem + '\x1a'; }, ""},
        {"DER, then a NUL", "crl.der", [](auto& der, auto&) { return der + '\0'; }, ""},
        {"DER, then a ^Z", "crl.der", [](auto& der, auto&) { return der + '\x1a'; }, ""},
        {".DS_Store", ".DS_Store", [&](auto&, auto&) { return dsStore; }, hidden},
        {"an AppleDouble file", "._crl.pem", [&](auto&, auto&) { return appleDouble; }, hidden},
        {"an editor's swap file", ".crl.pem.swp", [&](auto&, auto& pem) { return swap(pem); }, hidden},
        {"a Windows share's desktop.ini", "desktop.ini", [&](auto&, auto&) { return desktopIni; }, windowsHidden},
        {"a Windows share's Thumbs.db", "Thumbs.db", [&](auto&, auto&) { return thumbsDb; }, windowsHidden},
        {"UTF-16", "crl-utf16.pem", [&](auto&, auto&) { return utf16; }, skipped("it is not a CRL in PEM or DER form"),
            notACrl(utf16)},
        {"a gzip archive", "crl.pem.gz", [&](auto&, auto&) { return gzip; },
            skipped("it is not a CRL in PEM or DER form"), notACrl(gzip)},
        {"past 16 MiB", "large.pem", [&](auto&, auto&) { return large; }, skipped("it is larger than 16777216 bytes"),
            "it is larger than 16777216 bytes"},
    };
    for (const auto& row : rows) {
        // Honest rows: the revoking CRL, then a newer one not listing the
        // signer. The others: an older one not listing it, beside.
        const bool honest = row.notAccounted.empty();
        for (const char* crl : honest ? std::vector{"Drev", "Dnew"} : std::vector{"Dstale"}) {
            for (const RevocationCheck revocation : {RevocationCheck::BestEffort, RevocationCheck::Required}) {
                const bool required = revocation == RevocationCheck::Required;
                SCOPED_TRACE(std::string(row.name) + ", " + crl + (required ? ", required" : ", best-effort"));
                TestSupport::TempFolder folder;
                fs::copy_file(s_fixtures->Pem("root").parent_path() / "root.crl", folder.Path() / "root.crl");
                const std::string& der = PieceBytes(crl);
                const std::string pem = PemBlock("X509 CRL", der);
                const bool beside = row.warning == hidden || row.warning == windowsHidden || !honest;
                if (beside) {
                    WriteFileText(folder.Path() / "crl.pem", pem);
                }
                const fs::path file = folder.Path() / row.file;
                WriteFileText(file, row.bytes(der, pem));
                ChainCheck check;
                check.anchors = {root};
                check.revocation = revocation;
                check.crlFolder = folder.Path();
                TestSupport::TestLog log;
                const util::VoidOrError verified = VerifyChain(signer, {intermediate}, check);

                const std::string expected = crl == std::string("Drev") ? "certificate revoked"
                    : required && !honest                               ? "unable to get certificate CRL"
                                                                        : "";
                EXPECT_EQ(verified.has_error() ? verified.get_error() : "", expected);
                const std::vector<std::string> warnings = CrlWarnings(log);
                const std::string lastByte = "is read in part: the line at offset " +
                    std::to_string(fs::file_size(file) - 1) +
                    " (1 bytes) holds control bytes; revocation is not checked against it";
                std::vector<std::string> expectedWarnings = {
                    "The CRL '" + file.string() + "' " + (row.warning.empty() ? lastByte : row.warning)};
                if (required && !honest) {
                    expectedWarnings.push_back("The CRL '" + file.string() +
                        "' is not read to its end, so revocation cannot be checked as required: " + row.notAccounted);
                }
                EXPECT_EQ(warnings, expectedWarnings);
            }
        }
    }
}

// A CRL folder that cannot be listed could hold the newest CRL of the
// issuer, as a file that cannot be read could: beside the CRL of the
// signer's distribution point, which does not list it, best-effort
// revocation trusts the chain and names the folder; required revocation
// refuses it, naming why. Tests run as root, whom permission bits do not
// stop, so the folder is made unlistable by its path: missing, a regular
// file, or a link to itself.
TEST_F(CrlFileTest, RequiredRevocationTrustsNoCrlFolderThatCannotBeListed)
{
    namespace fs = std::filesystem;
    const Certificate signer = *Certificate::FromDer(s_fixtures->Der("maker"));
    const Certificate intermediate = *Certificate::FromDer(s_fixtures->Der("intermediate"));
    const Certificate root = *Certificate::FromDer(s_fixtures->Der("root"));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        int error;
    } rows[] = {
        {"missing", [](const fs::path&) {}, ENOENT},
        {"a regular file", [](const fs::path& path) { WriteFileText(path, PieceBytes("Prev")); }, ENOTDIR},
        {"a link to itself", [](const fs::path& path) { fs::create_symlink(path.filename(), path); }, ELOOP},
    };
    for (const auto& row : rows) {
        for (const RevocationCheck revocation : {RevocationCheck::BestEffort, RevocationCheck::Required}) {
            const bool required = revocation == RevocationCheck::Required;
            SCOPED_TRACE(std::string(row.name) + (required ? ", required" : ", best-effort"));
            TestSupport::TempFolder parent;
            const fs::path folder = parent.Path() / "CRLs";
            row.make(folder);
            ChainCheck check;
            check.anchors = {root};
            check.revocation = revocation;
            check.crlFolder = folder;
            check.fetchCrls = true;
            TestSupport::TestLog log;
            const util::VoidOrError verified = VerifyChain(signer, {intermediate}, check);

            EXPECT_EQ(
                verified.has_error() ? verified.get_error() : "", required ? "unable to get certificate CRL" : "");
            const std::string why = "the folder cannot be read (" + std::string(std::strerror(row.error)) + ")";
            std::vector<std::string> expected = {
                "The CRL '" + folder.string() + "' is skipped: " + why + "; revocation is not checked against it"};
            if (required) {
                expected.push_back("The CRL '" + folder.string() +
                    "' is not read to its end, so revocation cannot be checked as required: " + why);
            }
            EXPECT_EQ(CrlWarnings(log), expected);
        }
    }
}

// The issuer's newest CRL, which revokes the signer, beside an older one
// that does not. In a list of CRLs (PKCS#7, as `openssl crl2pkcs7` writes
// it, in PEM and in DER), in a PEM block labelled "CRL", signed with its
// issuer's Name written in the primitive form, or with a private extension
// of 2000 zero bytes, it is read as the library reads it, and revokes the
// signer in both modes. On both roads: in the CRL folder, and as the
// distribution point's answer.
TEST_F(CrlFileTest, ACrlIsReadInEveryFormTheLibraryReads)
{
    const BothRoads roads;
    const std::string& older = PieceBytes("Pstale");
    const std::string& revoking = PieceBytes("Drev");
    // The revoking CRL as a list of CRLs, as `openssl crl2pkcs7` writes it.
    const std::string listDer = s_fixtures->CrlBundle("revoking");
    const std::string listPem = PemBlock("PKCS7", listDer);
    const std::string primitiveName =
        s_fixtures->MakeIntermediateCrl("primitive-name", 24, "maker", {.issuerTag = 0x10});
    const std::string zeros = s_fixtures->MakeIntermediateCrl("zeros", 24, "maker", {.value = std::string(2000, '\0')});
    ASSERT_TRUE(LibraryReads({"", primitiveName, Kind::Crl}));
    ASSERT_TRUE(LibraryReads({"", zeros, Kind::Crl}));

    const struct {
        const char* name;
        std::string bytes;
        // What each mode decides.
        std::string bestEffort;
        std::string required;
        // The first part not accounted for; empty where every byte is.
        std::string notAccounted{};
    } rows[] = {
        {"a list of CRLs in PEM", listPem, "certificate revoked", "certificate revoked"},
        {"a list of CRLs in DER", listDer, "certificate revoked", "certificate revoked"},
        {"a PEM block labelled CRL", PemBlock("CRL", revoking), "certificate revoked", "certificate revoked"},
        {"the CRL with its issuer's Name primitive", primitiveName, "certificate revoked", "certificate revoked"},
        {"the CRL with a private extension of 2000 zero bytes", zeros, "certificate revoked", "certificate revoked"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = older + row.bytes;
        const CrlFileContents read = ReadCrlFile(bytes);
        EXPECT_EQ(read.crls.size(), row.notAccounted.empty() ? 2u : 1u);
        EXPECT_EQ(read.notAccountedFor.value_or(""), row.notAccounted);
        for (const bool fetched : {false, true}) {
            for (const RevocationCheck revocation : {RevocationCheck::BestEffort, RevocationCheck::Required}) {
                const bool required = revocation == RevocationCheck::Required;
                SCOPED_TRACE(
                    std::string(fetched ? "fetched" : "from the folder") + (required ? ", required" : ", best-effort"));
                roads.Write(fetched, "intermediate.crl", bytes);
                EXPECT_EQ(roads.Verdict(revocation, fetched), required ? row.required : row.bestEffort);
            }
        }
    }
}

// The CRLs, each as its DER, of the signed data of a PKCS#7 that d2i_PKCS7
// reads from the bytes whole; none where it does not.
std::vector<std::string> CrlsOfPkcs7(std::string_view der)
{
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = start;
    const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> pkcs7(
        d2i_PKCS7(nullptr, &end, static_cast<long>(der.size())), PKCS7_free);
    ERR_clear_error();
    std::vector<std::string> crls;
    if (!pkcs7 || end != start + der.size() || !PKCS7_type_is_signed(pkcs7.get()) || pkcs7->d.sign == nullptr) {
        return crls;
    }
    for (int i = 0; i < sk_X509_CRL_num(pkcs7->d.sign->crl); ++i) {
        crls.push_back(DerOf(sk_X509_CRL_value(pkcs7->d.sign->crl, i)));
    }
    return crls;
}

// The CRLs, each as its DER, in the crlBags of a PKCS#12 that d2i_PKCS12
// reads from the bytes whole, in its SafeContents that are not encrypted.
std::vector<std::string> CrlsOfPkcs12(std::string_view der)
{
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = start;
    const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> pkcs12(
        d2i_PKCS12(nullptr, &end, static_cast<long>(der.size())), PKCS12_free);
    std::vector<std::string> crls;
    const auto freeSafes = [](STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); };
    const std::unique_ptr<STACK_OF(PKCS7), decltype(freeSafes)> safes(
        pkcs12 && end == start + der.size() ? PKCS12_unpack_authsafes(pkcs12.get()) : nullptr, freeSafes);
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        const auto freeBags = [](STACK_OF(PKCS12_SAFEBAG) * bags) {
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        };
        const std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype(freeBags)> bags(
            PKCS12_unpack_p7data(sk_PKCS7_value(safes.get(), i)), freeBags);
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_crlBag) {
                const Ssl::Crl crl(PKCS12_SAFEBAG_get1_crl(bag));
                if (crl) {
                    crls.push_back(DerOf(crl.get()));
                }
            }
        }
    }
    ERR_clear_error();
    return crls;
}

// The decoded data of the first PEM block PEM_read_bio reads from the bytes.
std::string PemData(std::string_view pem)
{
    Ssl::Bio bio = Ssl::MemoryReader(pem);
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    std::string bytes;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1) {
        bytes.assign(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    ERR_clear_error();
    return bytes;
}

// The CRL, as its DER, that d2i_X509_CRL reads from the bytes from `at` on,
// taking every byte to their end; none where it does not.
std::vector<std::string> CrlTakingTheRest(std::string_view bytes, std::size_t at)
{
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const unsigned char* end = start;
    const Ssl::Crl crl(d2i_X509_CRL(nullptr, &end, static_cast<long>(bytes.size() - at)));
    ERR_clear_error();
    return crl && end == start + (bytes.size() - at) ? std::vector{DerOf(crl.get())} : std::vector<std::string>{};
}

// The CRL, as its DER, that PEM_read_bio_X509_CRL reads from the bytes from
// `at` on; none where it reads none.
std::vector<std::string> CrlThePemReadingReadsFrom(std::string_view bytes, std::size_t at)
{
    Ssl::Bio bio = Ssl::MemoryReader(bytes.substr(at));
    const Ssl::Crl crl(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return crl ? std::vector{DerOf(crl.get())} : std::vector<std::string>{};
}

// The issuer's revoking CRL composed into a piece after an older CRL in PEM
// that does not list the signer, in the CRL folder and as the distribution
// point's answer. What each mode decides follows from how the library reads
// the piece: where it decodes the piece whole as the revoking CRL, or as a
// PKCS#7 holding it (a crl2pkcs7 bundle in DER or PEM, its crls field
// constructed or primitive), the CRL is used and revokes the signer in both
// modes. Where the library decodes the revoking CRL from bytes inside a
// piece that no decode takes whole (a PEM block whose data is another
// element and then the CRL, a PKCS#12 crlBag, a block that the library's
// reading of PEM finds inside a CRL a multiple of 254 bytes after a line
// end, a SEQUENCE holding the CRL but its last bytes, which end the file),
// the CRL is not used: best-effort revocation trusts the chain on the older
// CRL, and required revocation refuses it, as the file may hide a CRL. A
// CRL carrying a block 253 bytes after a line end, where the library's
// reading of PEM does not start a line, and a DER CRL after text, a
// certificate, a PEM block or a 5-byte SEQUENCE, are read as they were.
TEST_F(CrlFileTest, AFileHoldingACrlTheLibraryDecodesIsUsedWhereItIsWholeAndOtherwiseRefusedUnderRequired)
{
    const BothRoads roads;
    const std::string olderPem = PemBlock("X509 CRL", PieceBytes("Dstale"));
    const std::string& revoking = PieceBytes("Drev");
    const std::string certificate = s_fixtures->Der("intermediate");

    // The crl2pkcs7 bundles of the revoking CRL, alone and with the chain's
    // certificates, and the same with their crls field primitive.
    const std::string bundle = s_fixtures->CrlBundle("revoking");
    const std::string chainBundle = s_fixtures->CrlBundle("revoking", {"intermediate", "root"});
    const std::string primitive = TestSupport::WithCrlsFieldPrimitive(bundle);
    const std::string chainPrimitive = TestSupport::WithCrlsFieldPrimitive(chainBundle);
    const std::string pkcs12 = TestSupport::CrlInPkcs12(revoking);
    // CRLs newer than the older one, not listing the signer, carrying the
    // revoking CRL's PEM block 254 or 508 bytes after a line end with no
    // line end between, where the library's reading of PEM, which reads a
    // line in pieces of 254 bytes, starts a line; and 253 bytes after,
    // where it does not.
    const auto carrier = [&](std::size_t after) {
        const std::string carried = "\n" + std::string(after, 'x') + PemBlock("X509 CRL", revoking);
        const std::string crl = s_fixtures->MakeIntermediateCrl(
            "carries-block-" + std::to_string(after), 30, "maker-revoked", {.carried = carried});
        return std::pair(crl, crl.find(carried.substr(0, after + 1)));
    };
    const auto [carries254, lineEnd254] = carrier(254);
    const auto [carries508, lineEnd508] = carrier(508);
    const auto [carries253, lineEnd253] = carrier(253);

    struct Row {
        std::string name;
        // The piece after the older CRL, which ends the file.
        std::string bytes;
        // How the library reads the piece, and the CRLs it decodes so.
        std::string how;
        std::vector<std::string> library;
        // The library decodes the part of the piece that holds the CRL whole,
        // as a CRL or a PKCS#7, where a part starts: at the piece's start,
        // or after text, a PEM block or a DER object.
        bool whole;
        // The row is composed to hold the revoking CRL.
        bool holdsRevoking = true;
    };
    std::vector<Row> rows;
    // Another element, then the revoking CRL, in one PEM block.
    const std::vector<std::pair<std::string, std::string>> firsts = {{"a certificate", certificate},
        {"30 00", std::string("\x30\x00", 2)}, {"an OCTET STRING", DerElement(0x04, "octets")},
        {"a SET", DerElement(0x31, DerElement(0x02, "\x01"))}, {"a [0]", DerElement(0xa0, DerElement(0x02, "\x01"))}};
    const auto addBlock = [&](const std::string& label, const std::string& firstName, const std::string& first) {
        const std::string bytes = PemBlock(label, first + revoking);
        rows.push_back({"a " + label + " block of " + firstName + ", then the revoking CRL", bytes,
            "d2i_X509_CRL of its data after the " + std::to_string(first.size()) + " bytes of " + firstName,
            CrlTakingTheRest(PemData(bytes), first.size()), false});
    };
    for (const auto& [firstName, first] : firsts) {
        addBlock("CERTIFICATE", firstName, first);
    }
    addBlock("X509 CRL", "30 00", std::string("\x30\x00", 2));
    addBlock("PKCS7", "a certificate", certificate);
    addBlock("CRL", "an OCTET STRING", DerElement(0x04, "octets"));
    // PKCS#7 bundles, read whole.
    for (const auto& [name, der] :
        std::vector<std::pair<std::string, std::string>>{{"a crl2pkcs7 bundle of the revoking CRL", bundle},
            {"a crl2pkcs7 bundle of the revoking CRL and two certificates", chainBundle},
            {"a crl2pkcs7 bundle of the revoking CRL with its crls field primitive", primitive},
            {"a crl2pkcs7 bundle of the revoking CRL and two certificates with its crls field primitive",
                chainPrimitive}}) {
        rows.push_back({name + " in DER", der, "d2i_PKCS7", CrlsOfPkcs7(der), true});
        const std::string pem = PemBlock("PKCS7", der);
        rows.push_back({name + " in PEM", pem, "d2i_PKCS7 of its PEM block's data", CrlsOfPkcs7(PemData(pem)), true});
    }
    rows.push_back({"a PKCS#12 with the revoking CRL in a crlBag in DER", pkcs12, "d2i_PKCS12, its crlBag",
        CrlsOfPkcs12(pkcs12), false});
    const std::string pkcs12Pem = PemBlock("PKCS12", pkcs12);
    rows.push_back({"a PKCS#12 with the revoking CRL in a crlBag in PEM", pkcs12Pem,
        "d2i_PKCS12 of its PEM block's data, its crlBag", CrlsOfPkcs12(PemData(pkcs12Pem)), false});
    // A CRL carrying the revoking CRL's block, read whole as a CRL; the
    // library's reading of PEM from the line end before the block.
    for (const auto& [after, crl, lineEnd] : {std::tuple(254, carries254, lineEnd254),
             std::tuple(508, carries508, lineEnd508), std::tuple(253, carries253, lineEnd253)}) {
        rows.push_back(
            {"a CRL carrying the revoking CRL's PEM block " + std::to_string(after) + " bytes after a line end", crl,
                "PEM_read_bio_X509_CRL from the line end at offset " + std::to_string(lineEnd),
                CrlThePemReadingReadsFrom(crl, lineEnd), false, after != 253});
    }
    // A SEQUENCE holding the revoking CRL but its last k bytes, which end the
    // file: in an OCTET STRING, whose elements so nest exactly, or as its
    // contents.
    for (const std::size_t k : {1, 2, 10, 20}) {
        const std::string cut = revoking.substr(0, revoking.size() - k);
        const std::string tail = revoking.substr(revoking.size() - k);
        for (const auto& [held, object] : {std::pair("in an OCTET STRING", DerElement(0x30, DerElement(0x04, cut))),
                 std::pair("as its contents", DerElement(0x30, cut))}) {
            const std::string bytes = object + tail;
            const std::size_t at = object.size() - cut.size();
            rows.push_back({"a SEQUENCE holding the revoking CRL " + std::string(held) + " but its last " +
                    std::to_string(k) + " bytes, which end the file",
                bytes, "d2i_X509_CRL from offset " + std::to_string(at), CrlTakingTheRest(bytes, at), false});
        }
    }
    // The revoking DER CRL after another part, as it always was read.
    for (const auto& [name, before] :
        std::vector<std::pair<std::string, std::string>>{{"a line of text", "Revocation list of the intermediate\n"},
            {"a DER certificate", certificate}, {"a PEM certificate", ReadFileText(s_fixtures->Pem("intermediate"))},
            {"a 5-byte SEQUENCE", std::string("\x30\x03\x02\x01\x00", 5)}}) {
        rows.push_back({"the revoking DER CRL after " + name, before + revoking,
            "d2i_X509_CRL after the " + std::to_string(before.size()) + " bytes of " + name,
            CrlTakingTheRest(before + revoking, before.size()), true});
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool revokes = std::find(row.library.begin(), row.library.end(), revoking) != row.library.end();
        // The fixtures are what the row says: the library decodes the
        // revoking CRL from the piece where the row holds it.
        EXPECT_EQ(revokes, row.holdsRevoking) << row.how;
        const std::string revoked = "certificate revoked";
        const std::string bestEffort = revokes && row.whole ? revoked : "trusted";
        const std::string required = !revokes ? "trusted" : row.whole ? revoked : "unable to get certificate CRL";
        for (const bool fetched : {false, true}) {
            roads.Write(fetched, "intermediate.crl", olderPem + row.bytes);
            for (const RevocationCheck revocation : {RevocationCheck::BestEffort, RevocationCheck::Required}) {
                const bool isRequired = revocation == RevocationCheck::Required;
                EXPECT_EQ(roads.Verdict(revocation, fetched), isRequired ? required : bestEffort)
                    << (fetched ? "fetched" : "from the folder") << (isRequired ? ", required" : ", best-effort")
                    << "; the library's reading (" << row.how << ") "
                    << (revokes ? "decodes the revoking CRL" : "decodes no revoking CRL");
            }
        }
    }
}

// The cost suite reads its largest files at 16 MiB in a build made for
// speed, and at 2 MiB under the sanitizers or without optimization, where
// 16 MiB takes minutes a shape: a read whose work grows with the square of
// the bytes looks at them thousands of times over at either size.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kBuiltForSpeed = true;
#else
constexpr bool kBuiltForSpeed = false;
#endif
constexpr std::size_t kLargestFile = kBuiltForSpeed ? 16 << 20 : 2 << 20;

// The cost suite: reads of files of megabytes, timed on this thread's clock
// (other work on the machine does not count) beside copies of a real CRL of
// the same size. Each figure is the least of several reads of both sides,
// and its bound is wide: a busy machine only adds time, and how the time
// grows with the bytes is the benchmark's to measure (crl_check_bench). A
// suite of its own, as it takes minutes under the sanitizers.
class CrlFileCostTest : public CrlFileTest { };

// Lines of text are no parts, whatever they start with: after a file of
// lines that start as a SEQUENCE ('0' and a length octet), the CRL after
// them is still read.
TEST_F(CrlFileCostTest, LinesThatStartAsASequenceLeaveTheCrlAfterThemRead)
{
    for (const std::string unit : {"0\n\f", "0 revoked\n", "0~\n"}) {
        SCOPED_TRACE(unit);
        std::string bytes;
        TestSupport::AppendRepeated(bytes, unit, kLargestFile / unit.size());
        const CrlFileContents read = ReadCrlFile(bytes + PieceBytes("Prev"));
        ASSERT_EQ(read.crls.size(), 1u);
        EXPECT_EQ(DerOf(read.crls.front().get()), PieceBytes("Drev"));
    }
}

// The CPU time of a read on this thread's clock, and the CRLs it read.
struct ReadCost {
    double seconds = 0;
    std::size_t crls = 0;
};

ReadCost CostToRead(const std::string& bytes)
{
    timespec started{};
    timespec ended{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &started);
    const CrlFileContents contents = ReadCrlFile(bytes);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ended);
    const double seconds = double(ended.tv_sec - started.tv_sec) + double(ended.tv_nsec - started.tv_nsec) / 1e9;
    return {seconds, contents.crls.size()};
}

// The least CPU time of `reads` reads of `bytes`.
double LeastSeconds(const std::string& bytes, int reads = 3)
{
    double least = CostToRead(bytes).seconds;
    for (int read = 1; read < reads; ++read) {
        least = std::min(least, CostToRead(bytes).seconds);
    }
    return least;
}

// 400 CRLs nested in each other's signatures before dash lines, sharing
// their last byte or each ending a byte after the next, against one CRL
// before the same dashes: the outermost is read whole, and what it holds is
// not read again, so they cost about what one does. A reader that tried
// each nested CRL would read the bytes 400 times.
TEST_F(CrlFileCostTest, CrlsNestedInEachOtherCostAFewTimesWhatOneDoes)
{
    for (const std::string afterNext : {"", "x"}) {
        SCOPED_TRACE(afterNext.empty() ? "sharing their last byte" : "a byte apart");
        const double one = LeastSeconds(CrlsNestedInTheirSignatures(1, kLargestFile, afterNext));
        const double nested = LeastSeconds(CrlsNestedInTheirSignatures(400, kLargestFile, afterNext));
        std::cout << "400 nested CRLs: " << nested / one << " times the CPU time of one\n";
        EXPECT_LE(nested, 3 * one);
    }
}

// The bound the reader is held to here: a file costs at most 20 times what
// copies of a CRL of its size cost, in a build made for speed (the
// benchmark measures every shape under 10 times). Copies of a CRL spend
// their time in the library's decoding, which the sanitizers and an
// unoptimized build slow far less than the reader's own scans, so those
// builds allow more.
constexpr double kMostTimesCopies = kBuiltForSpeed ? 20 : 60;
// Large enough that the copies take milliseconds even in a build made for
// speed, small enough that each shape takes about a second under the
// sanitizers.
constexpr std::size_t kJudgedSize = 512 << 10;

// Reads shapes made at kJudgedSize beside copies of a CRL of that size: the
// least CPU time of three reads of each, over the least of three of the
// copies.
class CostBesideCopies {
public:
    explicit CostBesideCopies(const std::string& crl)
    {
        TestSupport::AppendRepeated(m_copies, crl, kJudgedSize / crl.size());
        m_copiesSeconds = LeastSeconds(m_copies);
    }

    // The shape's time over the copies'.
    double TimesCopies(const std::function<std::string(std::size_t)>& make)
    {
        const double times = LeastSeconds(make(kJudgedSize)) / m_copiesSeconds;
        if (times > kMostTimesCopies) {
            // The copies' reads may have met a busy moment too.
            m_copiesSeconds = std::min(m_copiesSeconds, LeastSeconds(m_copies));
        }
        return times;
    }

private:
    std::string m_copies;
    double m_copiesSeconds = 0;
};

// Every hostile unit repeated, every piece of the table repeated, CRLs
// nested in their signatures, and the shapes that cost a reader that asks
// afresh from many places far more than their bytes, each read beside
// copies of a real CRL of its size: none costs more than the bound above.
TEST_F(CrlFileCostTest, EveryShapeCostsAtMostABoundedMultipleOfCopiesOfACrlOfItsSize)
{
    using Make = std::function<std::string(std::size_t)>;
    // The unit as often as it fits, once at least.
    const auto repeated = [](const std::string& unit) -> Make {
        return [unit](std::size_t size) {
            std::string bytes;
            TestSupport::AppendRepeated(bytes, unit, std::max<std::size_t>(1, size / unit.size()));
            return bytes;
        };
    };
    std::vector<std::pair<std::string, Make>> shapes;
    for (const auto& [name, unit] : TestSupport::HostileCrlUnits()) {
        shapes.emplace_back(name, repeated(unit));
    }
    for (const std::vector<Piece>* group : {&s_table->pieces, &s_table->variants}) {
        for (const Piece& piece : *group) {
            if (piece.kind != Kind::Framed) {
                shapes.emplace_back("the piece " + piece.name, repeated(piece.bytes));
            }
        }
    }
    shapes.emplace_back("nested objects", NestedObjectsSharingTheirLastByte);
    shapes.emplace_back("CRLs nested in their signatures, one for every 32 KiB",
        [](std::size_t size) { return CrlsNestedInTheirSignatures(size >> 15, size); });
    shapes.emplace_back("CRLs nested in their signatures a byte apart, one for every 32 KiB",
        [](std::size_t size) { return CrlsNestedInTheirSignatures(size >> 15, size, "x"); });
    for (const auto& [name, make] : TestSupport::HostileCrlShapes()) {
        shapes.emplace_back(name, make);
    }

    CostBesideCopies judge(PieceBytes("Dnew"));
    for (const auto& [name, make] : shapes) {
        const double times = judge.TimesCopies(make);
        std::cout << name << ": " << times << " times copies of a CRL\n" << std::flush;
        EXPECT_LE(times, kMostTimesCopies) << name;
    }
}

// Files composed at random of the units the reader tells apart (text, lines
// with and without a line end, control bytes, white space, short and long
// SEQUENCE headers, OCTET STRINGs, BEGIN and END text, PEM blocks, CRLs and
// nested CRLs), a fixed number from a fixed seed so that each run reads the
// same files, each read beside copies of a CRL: none costs more than the
// bound. The costliest is printed, for the benchmark's row of it.
TEST_F(CrlFileCostTest, NoFileComposedAtRandomOfTheUnitsCostsMoreThanTheBounds)
{
    constexpr std::uint64_t kSeed = TestSupport::kComposedCrlFileSeed;
    constexpr std::size_t kFiles = 60;
    std::cout << "seed " << kSeed << ", " << kFiles << " files\n";
    CostBesideCopies judge(PieceBytes("Dnew"));
    const std::string crl = PieceBytes("Dnew");
    std::size_t worst = 0;
    double worstFigure = 0;
    for (std::size_t index = 0; index < kFiles; ++index) {
        const TestSupport::ComposedCrlFile file(kSeed, index);
        const double times = judge.TimesCopies([&](std::size_t size) { return file.Make(size, crl); });
        std::cout << index << " (" << file.Describe() << "): " << times << " times copies of a CRL\n" << std::flush;
        if (times > worstFigure) {
            worst = index;
            worstFigure = times;
        }
        EXPECT_LE(times, kMostTimesCopies)
            << "composition " << index << " of seed " << kSeed << " (" << file.Describe() << ")";
    }
    std::cout << "the costliest (the furthest toward or past a bound): composition " << worst << " of seed " << kSeed
              << " (" << TestSupport::ComposedCrlFile(kSeed, worst).Describe() << ")\n";
}

}  // namespace
}  // namespace Platform::CodeSigning
