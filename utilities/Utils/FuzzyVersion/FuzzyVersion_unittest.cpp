/*
 * Checks how text becomes places and how a tree of known versions is searched with them. Most
 * parsing goes through the FuzzyVersion constructor; ParseFuzzyVersion is called directly where
 * the places left by a failure matter. The tree tests parse their request first, so they cover
 * both halves together.
 */
#include "Utils/FuzzyVersion/FuzzyVersion.h"

#include <gtest/gtest.h>

#include "Utils/FuzzyVersion/VersionTree.h"

namespace {

// Equality compares the value as well as the kind, so the value must be 0 to equal both a default
// place and a parsed "*".
const FuzzyVersionPart kAny(0, FuzzyVersionPart::Wildcard);

FuzzyVersionPart Exact(std::uint32_t value)
{
    return FuzzyVersionPart(value, FuzzyVersionPart::Exact);
}

FuzzyVersionPart AtLeast(std::uint32_t value)
{
    return FuzzyVersionPart(value, FuzzyVersionPart::AtLeast);
}

TEST(FuzzyVersionTest, Parsing)
{
    // A star within a ">=" text stays a wildcard rather than a bound, and " 20.+1" parses because
    // wcstol skips leading white space and takes a sign.
    const struct {
        const wchar_t* text;
        bool fuzzy;
        FuzzyVersionPart major, minor, build, patch;
    } cases[] = {
        {L"20", true, Exact(20), kAny, kAny, kAny},
        {L"20.1.2.3", false, Exact(20), Exact(1), Exact(2), Exact(3)},
        {L"20.1.2.3.4", false, Exact(20), Exact(1), Exact(2), Exact(3)},
        {L"20.*", true, Exact(20), kAny, kAny, kAny},
        {L"20.*.*.*", true, Exact(20), kAny, kAny, kAny},
        {L"*.1", true, kAny, Exact(1), kAny, kAny},
        {L"20.*.5", true, Exact(20), kAny, Exact(5), kAny},
        {L">=20", true, AtLeast(20), kAny, kAny, kAny},
        {L">=20.1.*", true, AtLeast(20), AtLeast(1), kAny, kAny},
        {L" 20.+1", true, Exact(20), Exact(1), kAny, kAny},
    };
    for (const auto& c : cases) {
        const FuzzyVersion version(c.text);
        EXPECT_EQ(version.IsFuzzy(), c.fuzzy) << c.text;
        EXPECT_EQ(version.GetMajor(), c.major);
        EXPECT_EQ(version.GetMinor(), c.minor);
        EXPECT_EQ(version.GetBuild(), c.build);
        EXPECT_EQ(version.GetPatch(), c.patch);
    }
}

TEST(FuzzyVersionTest, TextsThatDoNotParseAreNotFuzzy)
{
    // "20.>=1" fails because ">=" is stripped only at the start of the text, and 2147483648 is one
    // more than a 32-bit int holds.
    for (const wchar_t* text : {L"", L"20.", L"stable", L"20.x", L"20.-1", L"20.1a", L"20..1", L".1", L">=", L"20>=1",
             L"20.>=1", L"2147483648", L"20.1 "}) {
        EXPECT_FALSE(FuzzyVersion(text).IsFuzzy()) << text;
    }
}

TEST(FuzzyVersionTest, FailedParseKeepsThePlacesReadBeforeIt)
{
    FuzzyVersionPart major, minor, build, patch;
    FuzzyVersionPart* places[4] = {&major, &minor, &build, &patch};
    // 7 is stored as a lower bound before "x" ends the loop; the 3 is never reached, so build
    // keeps its default.
    EXPECT_FALSE(ParseFuzzyVersion(L">=7.x.3", places));
    EXPECT_EQ(major, AtLeast(7));
    EXPECT_EQ(minor, kAny);
    EXPECT_EQ(build, kAny);
}

class VersionTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Insert(20, 1, 0, 0);
        tree.Insert(20, 2, 0, 3);
        tree.Insert(20, 2, 1, 0);
        tree.Insert(21, 0, 0, 0);
        tree.Insert(21, 0, 0, 0);
    }
    VersionTree tree;
};

TEST_F(VersionTreeTest, GreatestKnownVersionThatEveryPlaceAccepts)
{
    const struct {
        const wchar_t* fuzzy;
        const wchar_t* expected;  // empty: no match
    } cases[] = {
        {L"20", L"20.2.1.0"},
        {L"20.2.0", L"20.2.0.3"},
        {L"*", L"21.0.0.0"},
        {L">=21", L"21.0.0.0"},
        {L"21.0.0.0", L"21.0.0.0"},
        {L"22", L""},
        {L">=22", L""},
        {L"20.3", L""},
        // The greatest candidate of a place may not lead anywhere; the next
        // smaller one is tried.
        {L">=20.2", L"20.2.1.0"},
        {L"*.1", L"20.1.0.0"},
        {L"*.*.*.3", L"20.2.0.3"},
    };
    // For ">=20.2" the search enters 21 first, finds only minor 0 there, returns to 20 and takes
    // 2, 1, 0.
    for (const auto& c : cases) {
        EXPECT_EQ(tree.Match(FuzzyVersion(c.fuzzy)).ToString(), c.expected) << c.fuzzy;
    }
}

TEST(VersionTreeLowerBoundTest, LowerBoundBelowTheGreatestMajor)
{
    VersionTree tree;
    tree.Insert(20, 2, 0, 3);
    tree.Insert(19, 5, 0, 0);
    EXPECT_EQ(tree.Match(FuzzyVersion(L">=19.5")).ToString(), L"19.5.0.0");
    EXPECT_FALSE(VersionTree().Match(FuzzyVersion(L"*")).IsValid());
}

}  // namespace
