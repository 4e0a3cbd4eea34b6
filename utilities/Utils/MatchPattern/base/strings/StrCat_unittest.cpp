/*
 * Checks the joined text for each kind of piece list, then the growth rule by watching the buffer
 * address and capacity of the destination.
 */
#include "Utils/MatchPattern/base/strings/StrCat.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StrCatTest, Concatenates)
{
    const std::string owned = "cd";
    EXPECT_EQ(StrCat({"ab", "", owned}), "abcd");
    // A bare {} would fit several overloads equally well, so the list type is spelled out.
    EXPECT_EQ(StrCat(std::initializer_list<StringPiece>{}), "");
    EXPECT_EQ(StrCat({L"\u00e9", L"x"}), L"\u00e9x");
    EXPECT_EQ(StrCat(std::vector<std::string>{"a", "b"}), "ab");
    EXPECT_EQ(StrCat(std::vector<std::wstring>{L"a", L"", L"b"}), L"ab");

    std::string dest = "xy";
    StrAppend(&dest, {"1", "23"});
    EXPECT_EQ(dest, "xy123");
    StrAppend(&dest, std::vector<std::string>{"4"});
    EXPECT_EQ(dest, "xy1234");
    std::wstring wide = L"[";
    StrAppend(&wide, {L"::1", L"]"});
    EXPECT_EQ(wide, L"[::1]");
}

TEST(StrCatTest, GrowsAtMostOnceAndGeometrically)
{
    std::string dest(40, 'a');
    dest.reserve(100);
    const size_t capacity = dest.capacity();
    const char* buffer = dest.data();
    StrAppend(&dest, {std::string(30, 'b'), std::string(30, 'c')});
    EXPECT_EQ(dest.data(), buffer);
    EXPECT_EQ(dest.capacity(), capacity);

    // One character more than the spare room forces a growth, which must reach twice the old
    // capacity and not just capacity + 1.
    StrAppend(&dest, {std::string(capacity - dest.size() + 1, 'd')});
    EXPECT_GE(dest.capacity(), 2 * capacity);
    EXPECT_EQ(dest.substr(0, 40), std::string(40, 'a'));
}

}  // namespace
}  // namespace base
