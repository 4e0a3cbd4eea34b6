#include "platform/CodeSigning/CrlFile.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace Platform::CodeSigning {
namespace {

using TestSupport::CodeSigningFixtures;
using TestSupport::PemBlock;
using TestSupport::ReadFileText;

// What a piece of a CRL file is, when the library does not read a CRL from
// it alone; that decides what reading it must give.
enum class Kind {
    Crl,  // the library reads a CRL from it alone: used, or named when a delta
    Broken,  // a PEM block that does not decode: named
    Cut,  // a PEM block with no END line: named, and runs to the next BEGIN
    Foreign,  // a PEM block of another kind that decodes: passed over
    Space,  // white space: passed over
    Text,  // lines of text, each with its line end: passed over
    TextNoEnd,  // text without a line end: passed over when a line end or a BEGIN follows
    Line,  // a line of bytes from 0x20 up that is not text: named, up to its line end
    DerObject,  // a DER object that is not a CRL: named, passed over by its length
    Stray,  // bytes that are none of these: named with all up to the next BEGIN
    Framed,  // a DER SEQUENCE whose length ends at the second byte of a later piece
};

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

class CrlFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<TestSupport::TempFolder>();
        std::filesystem::create_directory(s_folder->Path() / "served");
        s_fixtures = std::make_unique<CodeSigningFixtures>(
            s_folder->Path() / "certs", "http://127.0.0.1:9/files", s_folder->Path() / "served");
    }
    static void TearDownTestSuite()
    {
        s_fixtures.reset();
        s_folder.reset();
    }

    static inline std::unique_ptr<TestSupport::TempFolder> s_folder;
    static inline std::unique_ptr<CodeSigningFixtures> s_fixtures;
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

// Whether bytes are text: printable ASCII, tab, CR, LF and well-formed
// UTF-8, each sequence decoded and held to its shortest form, outside the
// surrogates and up to U+10FFFF.
bool IsText(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\t' && lead != '\r' && lead != '\n') || lead == 0x7f) {
                return false;
            }
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xf8 ? 0 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        std::uint32_t point = lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            point = point << 6 | (next & 0x3f);
        }
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kShortest[length] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
            return false;
        }
        i += length;
    }
    return true;
}

constexpr std::string_view kBegin = "-----BEGIN ";

// The line at offset `at`: its end (after its line end, or at a BEGIN), and
// whether it is text; none where a byte below 0x20 other than tab and CR, or
// the end, comes first.
std::optional<std::pair<std::size_t, bool>> LineAt(std::string_view bytes, std::size_t at)
{
    const std::size_t begin = bytes.find(kBegin, at);
    for (std::size_t i = at; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (i == begin || c == '\n') {
            const std::size_t end = i == begin ? i : i + 1;
            return std::pair(end, IsText(bytes.substr(at, end - at)));
        }
        if (c < 0x20 && c != '\t' && c != '\r') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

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

// What reading the file must give, from what each piece is and where it
// stands: the CRLs used, by name, and the parts named. Where a stretch
// starts inside a piece, its bytes decide: white space, a line, or bytes
// that run to the next BEGIN.
struct Expected {
    std::vector<std::string> crls;
    std::vector<std::string> named;
};

Expected Expect(const File& file, const std::map<std::string, std::string>& crlNames)
{
    Expected expected;
    const std::string_view bytes = file.joined;
    const std::size_t count = file.pieces.size();
    std::vector<std::size_t> offsets{0};
    for (const std::string_view piece : file.bytes) {
        offsets.push_back(offsets.back() + piece.size());
    }
    const auto kind = [&](std::size_t i) { return file.crls[i] ? Kind::Crl : file.pieces[i]->kind; };
    const auto nextBegin = [&](std::size_t from) { return std::min(bytes.find(kBegin, from), bytes.size()); };
    const auto where = [](std::size_t at, std::size_t size) {
        return " at offset " + std::to_string(at) + " (" + std::to_string(size) + " bytes)";
    };
    // A CRL read at `at`, of `size` bytes: used, or named when a delta.
    const auto take = [&](const std::string& name, bool delta, const std::string& part) {
        if (delta) {
            expected.named.push_back(part + " is a delta CRL, which is not used");
        } else {
            expected.crls.push_back(name);
        }
    };
    int blocks = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (std::string_view(" \t\n\r\v\f").find(bytes[at]) != std::string_view::npos) {
            ++at;
            continue;
        }
        const std::size_t i = std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin() - 1;
        const Piece& piece = *file.pieces[i];
        const bool start = at == offsets[i];
        if (start && piece.pem) {
            const std::string block = "PEM block " + std::to_string(++blocks) + " ('X509 CRL')";
            const std::size_t endLine = piece.bytes.find("-----END ");
            // The block ends with its END line's closing dashes.
            const std::size_t blockEnd = endLine == std::string::npos
                ? std::string::npos
                : at + piece.bytes.find("-----", endLine + std::strlen("-----END ")) + 5;
            switch (kind(i)) {
            case Kind::Crl:
                take(file.crls[i]->first, file.crls[i]->second, block);
                break;
            case Kind::Broken:
                expected.named.push_back(block + " does not decode");
                break;
            case Kind::Cut:
                expected.named.push_back(block + " has no END line");
                at = nextBegin(at + kBegin.size());
                continue;
            default:
                break;
            }
            at = blockEnd;
            continue;
        }
        if (start && kind(i) == Kind::Crl) {
            take(file.crls[i]->first, file.crls[i]->second, "the CRL" + where(at, file.bytes[i].size()));
            at = offsets[i + 1];
            continue;
        }
        // A framed piece is an object when the piece it ends in is there.
        // Past a BEGIN it is one only where it reads whole as a CRL or a
        // certificate and that BEGIN's block has its END line before the
        // object's end.
        std::size_t object = 0;
        if (start && piece.kind == Kind::Framed && i + piece.reach < count) {
            const std::size_t objectEnd = offsets[i + piece.reach] + 1;
            const std::string framed(bytes.substr(at, objectEnd - at));
            const Ssl::Crl crl = LibraryReads({"", framed, Kind::Framed});
            const std::size_t begin = nextBegin(at);
            bool whole = begin >= objectEnd;
            if (!whole && (crl || LibraryReadsCertificate(framed))) {
                const std::size_t endLine = bytes.find("-----END ", begin + kBegin.size());
                whole = endLine >= nextBegin(begin + kBegin.size()) || endLine < objectEnd;
            }
            if (whole && crl) {
                // A cut CRL that ends in a later piece's first byte may
                // still be one, with a signature that does not verify.
                take(NameOf(crl.get(), crlNames), X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0,
                    "the CRL" + where(at, framed.size()));
                at = objectEnd;
                continue;
            }
            object = whole ? framed.size() : 0;
        } else if (start && piece.kind == Kind::DerObject) {
            object = piece.bytes.size();
        }
        if (const auto line = LineAt(bytes, at)) {
            if (!line->second) {
                expected.named.push_back("the line" + where(at, line->first - at) + " is not text");
            }
            at = line->first;
        } else if (object > 0) {
            expected.named.push_back("the DER object" + where(at, object) + " is not a CRL");
            at += object;
        } else {
            const std::size_t next = nextBegin(at);
            expected.named.push_back("the part from offset " + std::to_string(at) + " (" +
                std::to_string(next - at) + " bytes) is not a CRL in PEM or DER form");
            at = next;
        }
    }
    return expected;
}

// Reads the file and compares with what its pieces say; answers a
// description of the difference, or nothing.
std::optional<std::string> Check(const File& file, const std::map<std::string, std::string>& crlNames)
{
    const Expected expected = Expect(file, crlNames);
    const CrlFileContents read = ReadCrlFile(file.joined);
    std::vector<std::string> crls;
    for (const Ssl::Crl& crl : read.crls) {
        crls.push_back(NameOf(crl.get(), crlNames));
    }
    if (crls == expected.crls && read.notUsed == expected.named && read.moreNotUsed == 0 && !read.notRead) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.name << "\nread:";
    for (const std::string& crl : crls) {
        text << "\n  used: " << crl;
    }
    for (const std::string& part : read.notUsed) {
        text << "\n  named: " << part;
    }
    text << "\nexpected:";
    for (const std::string& crl : expected.crls) {
        text << "\n  used: " << crl;
    }
    for (const std::string& part : expected.named) {
        text << "\n  named: " << part;
    }
    return text.str();
}

// Every file of one to three pieces is read as its pieces say: each piece
// the library reads a CRL from alone is used wherever it stands (a delta CRL
// named instead), unless bytes before it that are not a CRL run over it, and
// each part that is not a CRL is passed over or named with its offset and
// length. The pieces vary in the bytes a CRL's header can take; CRLs whose
// length octets are each of LF, CR, tab, space, '-', '0', 0x7f and 0x80 stand
// beside a smaller set of pieces.
TEST_F(CrlFileTest, EveryFileOfOneToThreePiecesIsReadForWhatItsPiecesAre)
{
    const std::string revoking = s_fixtures->MakeIntermediateCrl("revoking", 24, "maker");
    const std::string stale = s_fixtures->MakeIntermediateCrl("stale", 48, "maker-revoked");
    const std::string newest = ReadFileText(s_fixtures->Pem("intermediate").parent_path() / "intermediate.crl");
    const std::string other = ReadFileText(s_fixtures->Pem("root").parent_path() / "root.crl");
    const std::string delta = s_fixtures->MakeIntermediateCrl("delta", 12, "maker-revoked", {.delta = true});
    // The revoking CRL with its outer length indefinite (BER), as the
    // library reads it too.
    const std::size_t lengthOctets = revoking[1] & 0x80 ? revoking[1] & 0x7f : 0;
    const std::string ber = std::string("\x30\x80", 2) + revoking.substr(2 + lengthOctets) + std::string(2, '\0');
    // The revoking CRL with its list's tag made a SET: framed whole, but it
    // does not decode.
    std::string brokenDer = revoking;
    ASSERT_EQ(brokenDer[2 + lengthOctets], '\x30');
    brokenDer[2 + lengthOctets] = '\x31';

    // CRLs whose length octets take bytes that are also text, white space,
    // a dash, a SEQUENCE's tag or no text at all.
    std::map<std::string, std::string> crlNames = {
        {revoking, "revoking"}, {stale, "stale"}, {newest, "newest"}, {other, "other"}, {delta, "delta"}};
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
    lengths.emplace_back("medium", 4000);
    // Made side by side: each takes the fixture tool a few tries.
    std::vector<std::future<std::string>> made;
    for (const auto& [name, length] : lengths) {
        made.push_back(std::async(std::launch::async, [&, name = name, length = length] {
            return s_fixtures->MakeIntermediateCrl(name, 36, "maker-revoked", {.length = length});
        }));
    }
    std::vector<Piece> variants;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string crl = made[i].get();
        ASSERT_EQ(crl.size(), lengths[i].second) << lengths[i].first;
        crlNames[crl] = lengths[i].first;
        variants.push_back({lengths[i].first, crl, Kind::Crl});
    }
    const std::string medium = variants.back().bytes;
    variants.pop_back();
    const std::string large = variants.back().bytes;
    variants.pop_back();

    auto pem = [](const std::string& der) { return PemBlock("X509 CRL", der); };
    const std::vector<Piece> pieces = {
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
        {"Pcert", ReadFileText(s_fixtures->Pem("intermediate")), Kind::Foreign, true},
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
        {"Dcert", s_fixtures->Der("intermediate"), Kind::DerObject},
        {"Dbroken", brokenDer, Kind::DerObject},
        // A SEQUENCE holding one empty SEQUENCE: framed, far from a CRL.
        {"Dshort", std::string("\x30\x02\x30\x00", 4), Kind::DerObject},
        // Cut from a CRL whose length ends past any file.
        {"Dcut", large.substr(0, 100), Kind::Stray},
        // SEQUENCEs whose length ends at the second byte of the next piece,
        // or of the one after it: a made-up one, and a cut CRL.
        {"F1", "", Kind::Framed, false, 1},
        {"F2", "", Kind::Framed, false, 2},
        {"C1", "", Kind::Framed, false, 1, medium},
        {"C2", "", Kind::Framed, false, 2, medium},
    };
    // The variants stand beside these: after a line of text, white space,
    // text without a line end, stray bytes, a cut PEM block, a CRL in PEM or
    // DER, and a SEQUENCE whose length ends at their second byte.
    const std::set<std::string> neighbours = {
        "Prev", "Drev", "space", "text", "comment", "latin1", "lone", "stray", "Pcut", "F1"};
    std::size_t largestPiece = 0;
    std::size_t largestFile = 0;
    for (const Piece& piece : pieces) {
        largestPiece = std::max(largestPiece, piece.bytes.size());
    }
    for (const Piece& variant : variants) {
        largestFile = std::max(largestFile, variant.bytes.size() + 2 * std::max(largestPiece, medium.size()));
    }
    ASSERT_GT(medium.size(), 2 * (largestPiece + 1));
    ASSERT_GT(large.size(), largestFile);

    // What the library reads from each piece alone: the name of the CRL,
    // and whether it is a delta CRL. A framed piece, whose bytes depend on
    // the file, is never a CRL alone: its length ends past its bytes.
    std::map<const Piece*, std::optional<std::pair<std::string, bool>>> alone;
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
    auto makeFile = [&](std::vector<const Piece*> chosen) {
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
    };

    // Every piece the table marks as a CRL is one the library reads alone,
    // and no other piece is.
    for (const auto& [piece, crl] : alone) {
        EXPECT_EQ(crl.has_value(), piece->kind == Kind::Crl) << piece->name;
    }

    const auto started = std::chrono::steady_clock::now();
    int files = 0;
    int failures = 0;
    auto check = [&](std::vector<const Piece*> chosen) {
        ++files;
        if (const auto difference = Check(makeFile(std::move(chosen)), crlNames); difference && ++failures <= 20) {
            ADD_FAILURE() << *difference;
        }
    };
    for (const Piece& a : pieces) {
        check({&a});
        for (const Piece& b : pieces) {
            check({&a, &b});
            for (const Piece& c : pieces) {
                check({&a, &b, &c});
            }
        }
    }
    std::vector<const Piece*> near;
    for (const Piece& piece : pieces) {
        if (neighbours.contains(piece.name)) {
            near.push_back(&piece);
        }
    }
    ASSERT_EQ(near.size(), neighbours.size());
    for (const Piece& variant : variants) {
        check({&variant});
        for (const Piece* a : near) {
            check({a, &variant});
            check({&variant, a});
            for (const Piece* b : near) {
                check({a, &variant, b});
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << files << " files";
    std::cout
        << files << " files of " << pieces.size() + variants.size() << " pieces read in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms\n";
}

// After a thousand parts that are not used, or a thousand CRLs used, the rest
// is not read, however many small parts it holds; up to then every part
// counts.
TEST_F(CrlFileTest, TheRestAfterAThousandPartsNotUsedOrCrlsUsedIsNotRead)
{
    const std::string der = s_fixtures->MakeIntermediateCrl("after", 24, "maker");
    const std::string last = PemBlock("X509 CRL", der);
    const struct {
        std::string part;
        bool used;
        std::string why;
    } bounds[] = {
        {std::string("\x30\x00", 2), false, "1000 parts before it are not used"},
        {der, true, "1000 CRLs before it are used"},
    };
    for (const auto& bound : bounds) {
        for (const std::size_t parts : {999u, 1000u}) {
            SCOPED_TRACE(bound.why + ", " + std::to_string(parts));
            std::string bytes;
            for (std::size_t i = 0; i < parts; ++i) {
                bytes += bound.part;
            }
            const CrlFileContents read = ReadCrlFile(bytes + last);
            EXPECT_EQ(read.crls.size(), (bound.used ? parts : 0) + (parts == 1000 ? 0 : 1));
            EXPECT_EQ(read.notUsed.size() + read.moreNotUsed, bound.used ? 0 : parts);
            if (parts == 1000) {
                EXPECT_EQ(read.notRead,
                    "the part from offset " + std::to_string(bytes.size()) + " (" + std::to_string(last.size()) +
                        " bytes) is not read: " + bound.why);
            } else {
                EXPECT_EQ(read.notRead, std::nullopt);
            }
        }
    }
}

// Reading costs time linear in the bytes whatever they hold: hostile files of
// 16 MiB or more are read in a moment, where a scan started afresh before each part
// would take minutes.
TEST_F(CrlFileTest, HostileFilesAreReadInTimeLinearInTheirBytes)
{
    constexpr std::size_t kSize = 16 << 20;
    auto repeated = [](const std::string& unit) {
        std::string bytes = unit;
        while (bytes.size() < kSize) {
            bytes += bytes;
        }
        return bytes;
    };
    const struct {
        std::string name;
        std::string bytes;
    } files[] = {
        // SEQUENCEs of letters: text with no line end.
        {"30 09 and nine letters", repeated(std::string("\x30\x09", 2) + "abcdefghi")},
        {"30 20 and 32 letters", repeated(std::string("\x30\x20", 2) + std::string(32, 'x'))},
        {"letters without a line end", repeated("abcdefghijklmnop")},
        {"-----BEGIN  repeated", repeated("-----BEGIN ")},
        {"0 and 0x80 repeated", repeated(std::string("\x30\x80", 2))},
        {"a line end repeated", repeated("a\n")},
        {"spaces", repeated(" ")},
        {"empty SEQUENCEs", repeated(std::string("\x30\x00", 2))},
        {"a broken PEM block repeated", repeated("-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n")},
    };
    for (const auto& file : files) {
        const auto started = std::chrono::steady_clock::now();
        const CrlFileContents read = ReadCrlFile(file.bytes);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(read.crls.empty()) << file.name;
        // Linear reading takes well under a second here, even beside other
        // work on a small machine; a quadratic one takes minutes.
        EXPECT_LT(took, std::chrono::seconds(10)) << file.name;
        std::cout << file.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms\n";
    }
}

}  // namespace
}  // namespace Platform::CodeSigning
