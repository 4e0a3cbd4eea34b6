/*
 * Checks the hash functions against fixed, known results, so a change in a tested output shows up
 * as a failure. The SHA-256 tests feed messages whole and in uneven pieces, ask for digests
 * midway, and choose lengths on both sides of the point where the padding needs another block. The
 * HMAC test runs one table of keys shorter than, equal to and longer than a block.
 */
#include "Utils/Base/Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The numbers stand for values already on disk: if one fails, stored keys would no longer be
// found, so the code has to fit the numbers and not the reverse.
TEST(HashStringTest, GivesTheStoredValues)
{
    EXPECT_EQ(HashString(L""), 0u);
    EXPECT_EQ(HashString(L"A"), 6247510324899128637u);
    EXPECT_EQ(HashString(L"abc"), 10251200311742225086u);
    EXPECT_NE(HashString(L"ab"), HashString(L"ba"));
}

TEST(Sha256Test, KnownDigests)
{
    Sha256 sha;
    EXPECT_EQ(sha.HashToHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha.HashToHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message is 56 bytes long, the shortest length whose padding spills into a second block.
    EXPECT_EQ(sha.HashToHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
    EXPECT_EQ(
        sha.HashToHex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, LengthsAroundTheBlockBoundary)
{
    // The bit length fits in the last block up to 55 bytes of a block and
    // needs a second final block from 56 on.
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
        {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
        {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
        {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
        {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
        {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
        {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
    };
    // Sized for the longest case. Lengths 119 and 120 are 64 + 55 and 64 + 56, the same boundary
    // one block later.
    std::uint8_t bytes[120];
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto& c : cases) {
        Sha256 sha;
        EXPECT_EQ(sha.HashBytesToHex(bytes, c.length), c.digest) << c.length;

        // The same bytes fed in uneven pieces, with a digest taken midway.
        sha.Reset();
        std::size_t fed = 0;
        for (std::size_t piece = 1; fed < c.length; ++piece) {
            // The sizes grow by 7 and are cut to what is left: 120 bytes arrive as 7, 14, 21, 28,
            // 35 and 15, so a piece can straddle a block boundary.
            const std::size_t length = std::min(piece * 7 % 61, c.length - fed);
            sha.Update(bytes + fed, length);
            fed += length;
            (void)sha.GetHexDigest();
        }
        EXPECT_EQ(sha.GetHexDigest(), c.digest) << c.length;
    }
}

TEST(Sha256Test, DigestDoesNotEndTheHash)
{
    Sha256 sha;
    sha.Update("ab", 2);
    EXPECT_EQ(sha.GetHexDigest(), Sha256().HashToHex("ab"));
    sha.Update("c", 1);
    std::uint8_t digest[Sha256::kDigestSize];
    sha.GetDigest(digest);
    // The first and last byte of the "abc" digest tie the raw byte order to the hexadecimal text.
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    EXPECT_EQ(sha.GetHexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The copy has its own state, so resetting the source must not change its digest.
    const Sha256 copy = sha;
    sha.Reset();
    EXPECT_EQ(sha.GetHexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(copy.GetHexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HmacSha256HexTest, Rfc4231VectorsAndAKeyOfExactlyOneBlock)
{
    struct Case {
        std::string key;
        std::string message;
        std::string hmac;
    };
    std::string counting;
    for (char c = 1; c <= 25; ++c) {
        counting += c;
    }
    // At 131 bytes the key exceeds the block and takes the path that hashes it first.
    const std::string longKey(131, '\xaa');
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {counting, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // RFC 4231 compares the first 128 bits of this one.
        {std::string(20, '\x0c'), "Test With Truncation",
            "a3b6167473100ee06e0c796c2955552bfa6f7c0a6a8aef8b93f860aab0cd20c5"},
        {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {longKey,
            "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
            "be hashed before being used by the HMAC algorithm.",
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {std::string(64, 'a'), "", "b389ef8fc24e40e35b42b70221b466916836a241257699d090bc736b8ad21b98"},
    };
    for (const Case& c : cases) {
        // The message comes first and the key second; both are string views, so swapped arguments
        // would still compile.
        EXPECT_EQ(HmacSha256Hex(c.message, c.key), c.hmac) << c.message;
    }
}

}  // namespace
