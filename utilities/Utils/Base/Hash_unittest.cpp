#include "Utils/Base/Hash.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(sha.HashToHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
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
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    EXPECT_EQ(sha.GetHexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const Sha256 copy = sha;
    sha.Reset();
    EXPECT_EQ(sha.GetHexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(copy.GetHexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
