/*
 * Checks how the string-backed and inline-array buffers grow, keep their content and stop at the
 * size limit. Capacities are compared exactly, so a change to the growth steps shows up here.
 */
#include "Utils/MatchPattern/url/CanonOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

TEST(CanonOutputTest, StdStringOutputGrowsFromEmptyAndCompletes)
{
    std::string str;
    StdStringCanonOutput output(&str);
    EXPECT_EQ(output.capacity(), 0);
    output.push_back('x');
    // Growth from empty starts at 16 and doubles once, giving 32. Until Complete() the string's
    // size is the capacity, not the written length.
    EXPECT_EQ(str.size(), 32u);
    EXPECT_EQ(output.capacity(), 32);
    output.Complete();
    EXPECT_EQ(str, "x");
}

TEST(CanonOutputTest, StdStringOutputAppendsAfterExistingText)
{
    std::string str = "ab";
    StdStringCanonOutput output(&str);
    EXPECT_EQ(output.length(), 2);
    output.Append("cdef", 4);
    output.push_back('g');
    output.Complete();
    EXPECT_EQ(str, "abcdefg");
}

TEST(CanonOutputTest, RawOutputMovesToTheHeapWhenFullAndKeepsItsContent)
{
    RawCanonOutput<64> output;
    std::string expected;
    for (int i = 0; i < 64; i++) {
        const char c = static_cast<char>('a' + i % 26);
        output.push_back(c);
        expected += c;
    }
    EXPECT_EQ(output.capacity(), 64);
    output.push_back('!');
    expected += '!';
    EXPECT_EQ(output.capacity(), 128);
    EXPECT_EQ(std::string(output.data(), static_cast<size_t>(output.length())), expected);

    // A large append grows by doubling until it fits.
    const std::string big(300, 'z');
    // 65 + 300 = 365 elements are needed, so 128 doubles to 256 and then 512.
    output.Append(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(output.capacity(), 512);
    EXPECT_EQ(output.length(), 365);
}

TEST(CanonOutputTest, ReserveAndTruncate)
{
    RawCanonOutputW<4> output;
    output.ReserveSizeIfNeeded(3);
    EXPECT_EQ(output.capacity(), 4);
    // 10 exceeds the capacity of 4, so the storage becomes 10 + 8 = 18.
    output.ReserveSizeIfNeeded(10);
    EXPECT_EQ(output.capacity(), 18);

    output.Append(L"abcdef", 6);
    output.set_length(2);
    output.push_back(L'z');
    output.set(0, L'Z');
    EXPECT_EQ(std::wstring(output.data(), static_cast<size_t>(output.length())), L"Zbz");
    EXPECT_EQ(output.at(1), L'b');
}

TEST(CanonOutputTest, GrowthStopsAtTheLimit)
{
    std::string str;
    StdStringCanonOutput output(&str);
    // No buffer grows beyond 2^30 elements.
    EXPECT_FALSE(output.Grow((1 << 30) + 1));
    // Doubling reaches 2^30, still one short of the request, so Grow() gives up before resizing
    // and the buffer stays usable.
    EXPECT_EQ(output.capacity(), 0);
    output.Append("abc", 3);
    output.Complete();
    EXPECT_EQ(str, "abc");
}

}  // namespace
}  // namespace url
