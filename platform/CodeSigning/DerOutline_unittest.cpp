#include "platform/CodeSigning/DerOutline.h"

#include "platform/CodeSigning/OpenSslHandles.h"

#include "CodeSigningFixtures.h"
#include "FileText.h"
#include "HostileCrlUnits.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Platform::CodeSigning {
namespace {

// A DER element: its tag octet, its length in the shortest form, its
// contents.
std::string Tlv(unsigned char tag, const std::string& contents)
{
    std::string octets;
    for (std::size_t rest = contents.size(); rest > 0; rest >>= 8) {
        octets.insert(octets.begin(), static_cast<char>(rest & 0xff));
    }
    const std::string length = contents.size() < 0x80 ? std::string(1, static_cast<char>(contents.size()))
                                                      : static_cast<char>(0x80 | octets.size()) + octets;
    return std::string(1, static_cast<char>(tag)) + length + contents;
}

// Headers of every kind the library reads or refuses: low and high tag
// numbers (one to six octets, past INT_MAX), short, long (leading zeros,
// nine octets) and indefinite lengths, primitive and constructed, each with
// contents one byte short, exact and one byte over.
std::vector<std::string> Headers()
{
    std::vector<std::string> tags = {"\x30", "\x02", "\x04", "\xa0", "\x1f\x05", "\x3f\x10", "\x5f\x81\x00", "\x1f\x81",
        "\xff\xff\xff\xff\xff\x7f", "\x3f\x87\xff\xff\xff\x7f", "\x1f\x80\x80\x01", "\x00"};
    std::vector<std::pair<std::string, std::size_t>> lengths = {{"\x00", 0}, {"\x05", 5}, {"\x7f", 127}, {"\x80", 0},
        {"\x81\x05", 5}, {"\x81\x80", 128}, {"\x82\x01\x00", 256}, {"\x82\x00\x05", 5}, {"\x84\x00\x00\x00\x03", 3},
        {"\x88\x00\x00\x00\x00\x00\x00\x00\x02", 2}, {"\x89\x00\x00\x00\x00\x00\x00\x00\x00\x02", 2},
        {"\x89\x01\x00\x00\x00\x00\x00\x00\x00\x00", 0}, {"\x88\xff\xff\xff\xff\xff\xff\xff\xff", 0}, {"\x81", 0},
        {"\x82\x01", 0}, {"\xff", 0}};
    std::vector<std::string> headers;
    for (const std::string& tag : tags) {
        headers.push_back(tag);
        for (const auto& [length, size] : lengths) {
            for (const std::size_t contents : {size > 0 ? size - 1 : 0, size, size + 1}) {
                headers.push_back(tag + length + std::string(contents, 'c'));
            }
        }
    }
    return headers;
}

TEST(DerOutlineTest, AHeaderIsReadAsTheLibraryReadsIt)
{
    for (const std::string& bytes : Headers()) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const auto* const start = reinterpret_cast<const unsigned char*>(bytes.data());
        const unsigned char* at = start;
        long length = 0;
        int tag = 0;
        int tagClass = 0;
        const int read = ASN1_get_object(&at, &length, &tag, &tagClass, static_cast<long>(bytes.size()));
        ERR_clear_error();
        const auto header = ReadDerHeader(bytes);
        if (read & 0x80) {
            EXPECT_EQ(header, std::nullopt);
            continue;
        }
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->tag, tag);
        EXPECT_EQ(static_cast<int>(header->tagClass), tagClass);
        EXPECT_EQ(header->constructed, (read & V_ASN1_CONSTRUCTED) != 0);
        EXPECT_EQ(header->size, static_cast<std::size_t>(at - start));
        EXPECT_EQ(header->length, (read & 1) ? std::nullopt : std::optional(static_cast<std::size_t>(length)));
    }
}

// The header sizes of the elements the library's parser walks through (its
// listing's "hl=" of each), where it walks the bytes through as elements
// that nest exactly.
std::optional<std::vector<std::size_t>> LibraryParsedHeaders(const std::string& bytes)
{
    Ssl::Bio sink(BIO_new(BIO_s_mem()));
    const int parsed = ASN1_parse_dump(
        sink.get(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size()), 0, 0);
    ERR_clear_error();
    if (parsed != 1) {
        return std::nullopt;
    }
    char* listing = nullptr;
    const long size = BIO_get_mem_data(sink.get(), &listing);
    std::vector<std::size_t> headers;
    const std::string lines(listing, static_cast<std::size_t>(size));
    for (std::size_t at = lines.find("hl="); at != std::string::npos; at = lines.find("hl=", at + 3)) {
        headers.push_back(std::stoul(lines.substr(at + 3)));
    }
    return headers;
}

// Trees of SEQUENCEs, SETs, context tags, OCTET and UTF8 strings (or only
// UTF8 strings, whose contents are not outlined), made from a fixed seed.
// Their lengths are definite: the parser closes an element of indefinite
// length where the one around it ends, end of contents or not, which a
// decode does not (CRLs of indefinite lengths are outlined below).
std::string Tree(std::mt19937& random, int depth, bool octetStrings = true)
{
    const unsigned char constructed[] = {0x30, 0x31, 0xa0, 0xa3};
    if (depth == 0 || random() % 3 == 0) {
        return Tlv(octetStrings && random() % 2 ? 0x04 : 0x0c, std::string(random() % 200, 'x'));
    }
    std::string contents;
    for (unsigned children = random() % 4; children > 0; --children) {
        contents += Tree(random, depth - 1, octetStrings);
    }
    return Tlv(constructed[random() % 4], contents);
}

// Each tree, and each tree with one inner header's length one longer or
// shorter (its elements then no longer nest), is outlined as the library's
// parser walks it: where the parser walks it through, its end is the end of
// its bytes, with its top length as it is or made indefinite; where an
// indefinite length's walk finds no end, the parser finds none either.
TEST(DerOutlineTest, AnElementsEndIsFoundWhereTheLibrarysParserWalksItThrough)
{
    std::mt19937 random(20261217);
    int nesting = 0;
    int notNesting = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string tree = Tlv(0x30, Tree(random, 6));
        std::vector<std::string> variants = {tree};
        // The inner headers' length octets, found as the library reads them.
        for (std::size_t at = 2 + (tree[1] & 0x80 ? tree[1] & 0x7f : 0); at + 1 < tree.size(); ++at) {
            const unsigned char lengthOctet = tree[at + 1];
            if ((tree[at] == 0x30 || tree[at] == 0x04) && lengthOctet > 0 && lengthOctet < 0x7f) {
                for (const int change : {-1, 1}) {
                    std::string variant = tree;
                    variant[at + 1] = static_cast<char>(lengthOctet + change);
                    variants.push_back(variant);
                }
            }
        }
        for (const std::string& bytes : variants) {
            SCOPED_TRACE(testing::PrintToString(bytes));
            const DerOutline outline = OutlineDer(bytes);
            const bool parses = LibraryParsedHeaders(bytes).has_value();
            EXPECT_EQ(outline.size, bytes.size());
            const std::size_t lengthOctets = bytes[1] & 0x80 ? bytes[1] & 0x7f : 0;
            const std::string indefinite =
                std::string("\x30\x80", 2) + bytes.substr(2 + lengthOctets) + std::string(2, '\0');
            const DerOutline walked = OutlineDer(indefinite + "after");
            if (parses) {
                EXPECT_EQ(walked.size, indefinite.size());
            }
            if (!walked.size) {
                EXPECT_FALSE(LibraryParsedHeaders(indefinite).has_value());
                EXPECT_LE(walked.walked, indefinite.size() + 5);
            }
            (parses ? nesting : notNesting) += 1;
        }
    }
    EXPECT_GT(nesting, 300);
    EXPECT_GT(notNesting, 300);
}

// Every element of a tree whose elements nest is counted as the library's
// parser lists them, and the walk reads it to its end: short elements and
// long ones, nested and side by side.
TEST(DerOutlineTest, EveryElementOfATreeIsCountedAsTheLibrarysParserListsIt)
{
    std::mt19937 random(20261218);
    for (int i = 0; i < 300; ++i) {
        const std::string tree = Tlv(0x30, Tree(random, 6, false));
        SCOPED_TRACE(testing::PrintToString(tree));
        const DerOutline outline = OutlineDer(tree);
        const auto listed = LibraryParsedHeaders(tree);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(outline.elements, listed->size());
        EXPECT_EQ(outline.walked, tree.size());
    }
}

bool LibraryReadsCrl(const std::string& bytes)
{
    const auto* const start = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = start;
    const Ssl::Crl crl(d2i_X509_CRL(nullptr, &end, static_cast<long>(bytes.size())));
    ERR_clear_error();
    return crl && end == start + bytes.size();
}

// Hands the DER of CRLs to the program crl_allocations, which counts the
// allocations the library makes while it decodes each (its allocation
// functions can be replaced only before its first allocation, which this
// process is long past). Answers them in order.
std::vector<long> LibraryAllocations(const std::vector<std::string>& crls)
{
    std::vector<long> allocations;
    for (const TestSupport::LibraryCrlDecode& decode : TestSupport::LibraryCrlDecodes(CRL_ALLOCATIONS, crls)) {
        allocations.push_back(decode.allocations);
    }
    return allocations;
}

// A CRL made by hand (its signature made up: decoding never checks it) with
// these extensions of its own and of its one entry.
std::string CrlWithExtensions(const std::string& extensions, const std::string& entryExtensions)
{
    const std::string algorithm = TestSupport::EcdsaWithSha256();
    const std::string time = Tlv(0x17, "261216000000Z");
    const std::string issuer = Tlv(0x30, Tlv(0x31, Tlv(0x30, Tlv(0x06, "\x55\x04\x03") + Tlv(0x0c, "issuer"))));
    const std::string entry = Tlv(0x30, Tlv(0x02, "\x05") + time + Tlv(0x30, entryExtensions));
    const std::string toBeSigned = Tlv(0x30,
        Tlv(0x02, "\x01") + algorithm + issuer + time + time + Tlv(0x30, entry) + Tlv(0xa0, Tlv(0x30, extensions)));
    return Tlv(0x30, toBeSigned + algorithm + Tlv(0x03, std::string("\0\1\2\3", 4)));
}

// The elements of an extension's value are counted where the library
// decodes that value when it reads the CRL, as its allocations tell: an
// extension of each kind, of the CRL or of an entry, whose value holds
// elements in shapes each kind's syntax takes (names, names in the fields of
// an authority key identifier or a distribution point, zero bytes, NULLs,
// empty SEQUENCEs). Where the library's allocations grow by a thousand or
// more with a thousand elements more, the outline's count grows with them;
// where they grow for no shape and no place of a kind, it grows for none.
TEST(DerOutlineTest, AnExtensionsValueIsCountedWhereTheLibraryDecodesIt)
{
    const std::pair<const char*, std::string> kinds[] = {
        {"issuing distribution point", "\x55\x1d\x1c"},
        {"authority key identifier", "\x55\x1d\x23"},
        {"certificate issuer", "\x55\x1d\x1d"},
        {"CRL number", "\x55\x1d\x14"},
        {"delta CRL indicator", "\x55\x1d\x1b"},
        {"reason code", "\x55\x1d\x15"},
        {"invalidity date", "\x55\x1d\x18"},
        {"freshest CRL", "\x55\x1d\x2e"},
        {"issuer alternative name", "\x55\x1d\x12"},
        {"authority information access", "\x2b\x06\x01\x05\x05\x07\x01\x01"},
        {"a private one", "\x2b\x06\x01\x04\x01\x81\xfd\x59\x01"},
    };
    const std::string emptyName("\x81\x00", 2);
    const std::pair<const char*, std::function<std::string(int)>> shapes[] = {
        {"names", [&](int count) { return Tlv(0x30, TestSupport::Repeated(emptyName, count)); }},
        {"names in [1]", [&](int count) { return Tlv(0x30, Tlv(0xa1, TestSupport::Repeated(emptyName, count))); }},
        {"names in [0] [0]",
            [&](int count) { return Tlv(0x30, Tlv(0xa0, Tlv(0xa0, TestSupport::Repeated(emptyName, count)))); }},
        {"zero bytes", [&](int count) { return std::string(2 * count, '\0'); }},
        {"NULLs", [&](int count) { return TestSupport::Repeated(std::string("\x05\x00", 2), count); }},
        {"empty SEQUENCEs", [&](int count) { return TestSupport::Repeated(std::string("\x30\x00", 2), count); }},
    };
    struct Case {
        std::string name;
        std::size_t kind;
        // The CRL with ten elements in the value, and with 1010.
        std::string few;
        std::string many;
    };
    std::vector<Case> cases;
    std::vector<std::string> crls;
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
        for (const bool ofAnEntry : {false, true}) {
            for (const auto& [shape, value] : shapes) {
                const auto crl = [&](int count) {
                    const std::string extension = Tlv(0x30, Tlv(0x06, kinds[kind].second) + Tlv(0x04, value(count)));
                    return ofAnEntry ? CrlWithExtensions("", extension) : CrlWithExtensions(extension, "");
                };
                cases.push_back(
                    {std::string(kinds[kind].first) + (ofAnEntry ? " of an entry, " : " of the CRL, ") + shape, kind,
                        crl(10), crl(1010)});
                crls.push_back(cases.back().few);
                crls.push_back(cases.back().many);
            }
        }
    }
    const std::vector<long> allocations = LibraryAllocations(crls);
    ASSERT_EQ(allocations.size(), crls.size());
    std::vector<bool> decodedKind(std::size(kinds), false);
    std::vector<bool> grows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        grows.push_back(allocations[2 * i + 1] - allocations[2 * i] >= 1000);
        decodedKind[cases[i].kind] = decodedKind[cases[i].kind] || grows.back();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::size_t few = OutlineDer(cases[i].few).elements;
        const std::size_t many = OutlineDer(cases[i].many).elements;
        if (grows[i]) {
            EXPECT_GE(many, few + 1000);
        }
        if (!decodedKind[cases[i].kind]) {
            EXPECT_EQ(many, few);
        }
    }
    // Both sides are seen: the library decodes some kinds' values and
    // keeps a private one's whole.
    EXPECT_TRUE(std::find(grows.begin(), grows.end(), true) != grows.end());
    EXPECT_FALSE(decodedKind.back());
}

// The library decodes a SEQUENCE OF or SET OF written in the primitive form
// as it decodes the constructed one: a CRL whose issuer's Name, list of
// entries or list of extensions is so written holds as many elements for the
// library as its elements say, and the outline counts them too.
TEST(DerOutlineTest, APrimitiveSequenceOfIsCountedAsTheLibraryHoldsIt)
{
    const std::string algorithm = TestSupport::EcdsaWithSha256();
    const std::string time = Tlv(0x17, "261216000000Z");
    const std::string rdn = Tlv(0x31, Tlv(0x30, Tlv(0x06, "\x55\x04\x03") + Tlv(0x0c, "x")));
    const std::string entry = Tlv(0x30, Tlv(0x02, "\x05") + time);
    const std::string extension = Tlv(0x30, Tlv(0x06, "\x2b\x06\x01\x04\x01\x81\xfd\x59\x01") + Tlv(0x04, ""));
    const auto crl = [&](const std::string& issuer, const std::string& entries, const std::string& extensions) {
        const std::string toBeSigned =
            Tlv(0x30, Tlv(0x02, "\x01") + algorithm + issuer + time + time + entries + Tlv(0xa0, extensions));
        return Tlv(0x30, toBeSigned + algorithm + Tlv(0x03, std::string("\0\1\2\3", 4)));
    };
    const std::pair<const char*, std::function<std::string(int)>> shapes[] = {
        {"the issuer's Name",
            [&](int count) { return crl(Tlv(0x10, TestSupport::Repeated(rdn, count)), "", Tlv(0x30, "")); }},
        {"the entries",
            [&](int count) {
                return crl(Tlv(0x30, rdn), Tlv(0x10, TestSupport::Repeated(entry, count)), Tlv(0x30, ""));
            }},
        {"the extensions",
            [&](int count) { return crl(Tlv(0x30, rdn), "", Tlv(0x10, TestSupport::Repeated(extension, count))); }},
    };
    std::vector<std::string> crls;
    for (const auto& [name, make] : shapes) {
        crls.push_back(make(10));
        crls.push_back(make(1010));
    }
    const std::vector<long> allocations = LibraryAllocations(crls);
    ASSERT_EQ(allocations.size(), crls.size());
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(shapes[i].first);
        ASSERT_TRUE(LibraryReadsCrl(crls[2 * i + 1]));
        ASSERT_GE(allocations[2 * i + 1] - allocations[2 * i], 1000);
        EXPECT_GE(OutlineDer(crls[2 * i + 1]).elements, OutlineDer(crls[2 * i]).elements + 1000);
    }
}

}  // namespace
}  // namespace Platform::CodeSigning
