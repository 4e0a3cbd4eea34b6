#include "platform/CodeSigning/CrlFile.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace Platform::CodeSigning {
namespace {

using TestSupport::CodeSigningFixtures;
using TestSupport::PemBlock;
using TestSupport::ReadFileText;

// What a piece of a CRL file is, which decides what reading it must give.
enum class Kind {
    Crl,  // a CRL in PEM or DER form: used, or named when it is a delta
    Broken,  // a PEM block that does not decode: named
    Cut,  // a PEM block with no END line: named, and runs to the next BEGIN
    Foreign,  // a PEM block of another kind that decodes: passed over
    Nothing,  // white space, or a line of text: passed over
    DerObject,  // a DER object that is not a CRL: named, passed over by its length
    Stray,  // bytes that are none of these: named with all up to the next BEGIN
};

struct Piece {
    std::string name;
    std::string bytes;
    Kind kind;
    // The piece starts with a BEGIN line.
    bool pem = false;
    // The CRL it holds, and whether that is a delta CRL.
    std::string crl{};
    bool delta = false;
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

// What reading the pieces one after another must give, from what each piece
// is and where it stands: the CRLs used, by name, and the parts named.
struct Expected {
    std::vector<std::string> crls;
    std::vector<std::string> named;
};

Expected Expect(const std::vector<const Piece*>& file)
{
    Expected expected;
    int blocks = 0;
    std::size_t offset = 0;
    // The index of the first piece from `from` on that starts with a BEGIN
    // line, and the offset where it starts.
    auto nextBegin = [&file](std::size_t from, std::size_t at) {
        while (from < file.size() && !file[from]->pem) {
            at += file[from++]->bytes.size();
        }
        return std::pair(from, at);
    };
    for (std::size_t i = 0; i < file.size();) {
        const Piece& piece = *file[i];
        const std::string size = std::to_string(piece.bytes.size());
        const std::string block = piece.pem ? "PEM block " + std::to_string(++blocks) + " ('X509 CRL')" : "";
        const std::string der = " at offset " + std::to_string(offset) + " (" + size + " bytes)";
        switch (piece.kind) {
        case Kind::Crl:
            if (piece.delta) {
                expected.named.push_back((piece.pem ? block : "the CRL" + der) + " is a delta CRL, which is not used");
            } else {
                expected.crls.push_back(piece.crl);
            }
            break;
        case Kind::Broken:
            expected.named.push_back(block + " does not decode");
            break;
        case Kind::Cut:
        case Kind::Stray: {
            const auto [next, at] = nextBegin(i + 1, offset + piece.bytes.size());
            expected.named.push_back(piece.kind == Kind::Cut ? block + " has no END line"
                                                             : "the part from offset " + std::to_string(offset) + " (" +
                        std::to_string(at - offset) + " bytes) is not a CRL in PEM or DER form");
            i = next;
            offset = at;
            continue;
        }
        case Kind::DerObject:
            expected.named.push_back("the DER object" + der + " is not a CRL");
            break;
        case Kind::Foreign:
        case Kind::Nothing:
            break;
        }
        offset += piece.bytes.size();
        ++i;
    }
    return expected;
}

// Every file of one to three pieces is read as its pieces say: each CRL used,
// a delta CRL named instead, each part that is not a CRL passed over or named
// with its offset and length, whatever stands before or after it.
TEST_F(CrlFileTest, EveryFileOfOneToThreePiecesIsReadForWhatItsPiecesAre)
{
    const std::string revoking = s_fixtures->MakeIntermediateCrl("revoking", 24, "maker");
    const std::string stale = s_fixtures->MakeIntermediateCrl("stale", 48, "maker-revoked");
    const std::string newest = ReadFileText(s_fixtures->Pem("intermediate").parent_path() / "intermediate.crl");
    const std::string other = ReadFileText(s_fixtures->Pem("root").parent_path() / "root.crl");
    const std::string delta = s_fixtures->MakeIntermediateCrl("delta", 12, "maker-revoked", {.delta = true});
    // Cut from a CRL longer than any file of the table: its length never fits.
    const std::string large = s_fixtures->MakeIntermediateCrl("large", 24, "maker-revoked", {.padding = 300});
    const std::string cutDer = large.substr(0, 100);
    // The revoking CRL with its list's tag (a SEQUENCE, after the CRL's own
    // tag and length) made a SET: framed whole, but it does not decode.
    std::string brokenDer = revoking;
    const std::size_t list = 2 + (revoking[1] & 0x80 ? revoking[1] & 0x7f : 0);
    ASSERT_EQ(brokenDer[list], '\x30');
    brokenDer[list] = '\x31';

    const std::map<std::string, std::string> crlNames = {
        {revoking, "revoking"}, {stale, "stale"}, {newest, "newest"}, {other, "other"}, {delta, "delta"}};
    auto pem = [](const std::string& der) { return PemBlock("X509 CRL", der); };
    const std::vector<Piece> pieces = {
        {"Prev", pem(revoking), Kind::Crl, true, "revoking"},
        {"Pstale", pem(stale), Kind::Crl, true, "stale"},
        {"Pnew", pem(newest), Kind::Crl, true, "newest"},
        {"Pother", pem(other), Kind::Crl, true, "other"},
        {"Pdelta", pem(delta), Kind::Crl, true, "delta", true},
        // No line end after its END line: the next piece runs on from it.
        {"Pglued", pem(revoking).substr(0, pem(revoking).size() - 1), Kind::Crl, true, "revoking"},
        {"Drev", revoking, Kind::Crl, false, "revoking"},
        {"Dstale", stale, Kind::Crl, false, "stale"},
        {"Dnew", newest, Kind::Crl, false, "newest"},
        {"Dother", other, Kind::Crl, false, "other"},
        {"Ddelta", delta, Kind::Crl, false, "delta", true},
        {"Pbroken", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n", Kind::Broken, true},
        {"Pcut", pem(newest).substr(0, 100), Kind::Cut, true},
        {"Pcert", ReadFileText(s_fixtures->Pem("intermediate")), Kind::Foreign, true},
        // Blank lines, then white space that runs on into the next piece.
        {"space", "\r\n\n \t", Kind::Nothing},
        {"text", "Certificate Revocation List (CRL):\n", Kind::Nothing},
        {"stray", std::string("\x01\x02stray\xfe", 9), Kind::Stray},
        {"Dcert", s_fixtures->Der("intermediate"), Kind::DerObject},
        {"Dbroken", brokenDer, Kind::DerObject},
        // A SEQUENCE holding one empty SEQUENCE: framed, far from a CRL.
        {"Dshort", std::string("\x30\x02\x30\x00", 4), Kind::DerObject},
        {"Dcut", cutDer, Kind::Stray},
    };
    std::size_t largest = 0;
    for (const Piece& piece : pieces) {
        largest = std::max(largest, piece.bytes.size());
    }
    // The cut CRL's header claims more bytes than any file holds.
    ASSERT_GT(large.size(), 3 * largest);

    std::vector<std::vector<const Piece*>> files;
    for (const Piece& a : pieces) {
        files.push_back({&a});
        for (const Piece& b : pieces) {
            files.push_back({&a, &b});
            for (const Piece& c : pieces) {
                files.push_back({&a, &b, &c});
            }
        }
    }
    const auto started = std::chrono::steady_clock::now();
    int failures = 0;
    for (const auto& file : files) {
        std::string bytes;
        std::string fileName;
        for (const Piece* piece : file) {
            bytes += piece->bytes;
            fileName += (fileName.empty() ? "" : "+") + piece->name;
        }
        const Expected expected = Expect(file);
        const CrlFileContents read = ReadCrlFile(bytes);
        std::vector<std::string> crls;
        for (const Ssl::Crl& crl : read.crls) {
            unsigned char* der = nullptr;
            const int length = i2d_X509_CRL(crl.get(), &der);
            const auto known = crlNames.find(std::string(reinterpret_cast<char*>(der), std::max(length, 0)));
            OPENSSL_free(der);
            crls.push_back(known == crlNames.end() ? "an unknown CRL" : known->second);
        }
        if (crls != expected.crls || read.unread != expected.named || read.moreUnread != 0) {
            if (++failures <= 20) {
                std::ostringstream found;
                for (const std::string& crl : crls) {
                    found << "\n  used: " << crl;
                }
                for (const std::string& part : read.unread) {
                    found << "\n  named: " << part;
                }
                std::ostringstream wanted;
                for (const std::string& crl : expected.crls) {
                    wanted << "\n  used: " << crl;
                }
                for (const std::string& part : expected.named) {
                    wanted << "\n  named: " << part;
                }
                ADD_FAILURE() << fileName << "\nread:" << found.str() << "\nexpected:" << wanted.str();
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << files.size() << " files";
    std::cout
        << files.size() << " files of " << pieces.size() << " pieces read in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        << " ms\n";
}

// After a thousand parts that are not used the rest is not read, however
// many small parts it holds; up to then every part counts.
TEST_F(CrlFileTest, TheRestAfterAThousandPartsNotUsedIsNotRead)
{
    const std::string crl = PemBlock("X509 CRL", s_fixtures->MakeIntermediateCrl("after", 24, "maker"));
    const std::string emptyObject("\x30\x00", 2);
    for (const int parts : {999, 1000}) {
        SCOPED_TRACE(parts);
        std::string bytes;
        for (int i = 0; i < parts; ++i) {
            bytes += emptyObject;
        }
        const CrlFileContents read = ReadCrlFile(bytes + crl);
        ASSERT_EQ(read.unread.size(), parts == 1000 ? 11u : 10u);
        EXPECT_EQ(read.unread[9], "the DER object at offset 18 (2 bytes) is not a CRL");
        EXPECT_EQ(read.moreUnread, static_cast<std::size_t>(parts - 10));
        if (parts == 1000) {
            EXPECT_TRUE(read.crls.empty());
            EXPECT_EQ(read.unread.back(),
                "the part from offset 2000 (" + std::to_string(crl.size()) +
                    " bytes) is not read: 1000 parts before it are not used");
        } else {
            EXPECT_EQ(read.crls.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace Platform::CodeSigning
