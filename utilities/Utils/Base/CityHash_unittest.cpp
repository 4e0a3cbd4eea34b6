#include "Utils/Base/CityHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Byte i of a test input: (7 * i + 13) mod 251, so every fetch sees
// different bytes and bytes above 0x7f.
std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((7 * i + 13) % 251);
    }
    return bytes;
}

TEST(CityHash64Test, GivesThePublishedValuesInEveryLengthBranch)
{
    // Each branch at its edges: empty, 1-3, 4-7, 8-16, 17-32, 33-64, and
    // above 64 with one and with several 64-byte rounds.
    const struct {
        std::size_t length;
        std::uint64_t hash;
    } cases[] = {
        {0, 0x9ae16a3b2f90404fULL},
        {1, 0x8aa334f91c5bc106ULL},
        {3, 0xbaef832b89c305d9ULL},
        {4, 0x33ae3074172a1cb3ULL},
        {7, 0x1fcc87a52a179e57ULL},
        {8, 0x06a4014f34c96aaaULL},
        {16, 0xa22a6884d47c3824ULL},
        {17, 0x5bd50b7e1c8695b5ULL},
        {32, 0x1fe36cddc713601aULL},
        {33, 0x9377717e8f366f60ULL},
        {64, 0xa414d7460742a667ULL},
        {65, 0xb34fd1af33f324e3ULL},
        {200, 0x1fce5a6aff7cd8adULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CityHash64(Pattern(c.length)), c.hash) << c.length;
    }
    EXPECT_EQ(CityHash64("abc"), 2640714258260161385ULL);
}

TEST(CityHash64Test, ReadsOnlyTheBytesGiven)
{
    const std::string text = Pattern(80);
    EXPECT_EQ(CityHash64(std::string_view(text).substr(0, 65)), 0xb34fd1af33f324e3ULL);
    EXPECT_EQ(CityHash64(std::string_view(text).substr(0, 0)), 0x9ae16a3b2f90404fULL);
}

}  // namespace
