/*
 * Checks that query pairs come out raw and in order, that values are decoded on request, and that
 * use past the end is reported without stopping the program.
 */
#include "Utils/MatchPattern/net/base/QueryIterator.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace net {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs RawPairs(const GURL& url)
{
    Pairs pairs;
    for (QueryIterator it(url); !it.IsAtEnd(); it.Advance()) {
        pairs.emplace_back(it.GetKey(), it.GetValue());
    }
    return pairs;
}

TEST(QueryIteratorTest, WalksRawPairsInOrder)
{
    // Empty pairs are kept: a&=v&&k=x=y gives four, and only the first "=" of a pair splits it.
    // Text after "#" is not part of the query.
    struct Case {
        const char* url;
        Pairs pairs;
    } cases[] = {
        {"http://h/p?a=1&b=%41+c", {{"a", "1"}, {"b", "%41+c"}}},
        {"http://h/p?a&=v&&k=x=y", {{"a", ""}, {"", "v"}, {"", ""}, {"k", "x=y"}}},
        {"http://h/p?a=1#b=2", {{"a", "1"}}},
        {"http://h/p", {}},
        {"http://h/p?", {}},
        {"http://h/p#?a=1", {}},
        {"not a url", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawPairs(GURL(c.url)), c.pairs) << c.url;
    }
}

TEST(QueryIteratorTest, UnescapesValuesOncePerPair)
{
    const GURL url("http://h/p?a=%41+c%2F%26&b=x%20y&c=");
    QueryIterator it(url);
    // This refers to the iterator's own string, which Advance changes, so it is compared before
    // moving on.
    const std::string& first = it.GetUnescapedValue();
    // %26 becomes "&" only after the pairs were split, so it does not start a new one.
    EXPECT_EQ(first, "A c/&");
    EXPECT_EQ(&it.GetUnescapedValue(), &first);
    it.Advance();
    EXPECT_EQ(it.GetUnescapedValue(), "x y");
    it.Advance();
    EXPECT_EQ(it.GetUnescapedValue(), "");
    it.Advance();
    EXPECT_TRUE(it.IsAtEnd());
}

TEST(QueryIteratorTest, UseAtTheEndIsReported)
{
    TestSupport::CheckReports reports;
    const GURL url("http://h/");
    QueryIterator it(url);
    ASSERT_TRUE(it.IsAtEnd());
    EXPECT_EQ(it.GetKey(), "");
    EXPECT_EQ(it.GetValue(), "");
    EXPECT_EQ(it.GetUnescapedValue(), "");
    it.Advance();
    EXPECT_TRUE(it.IsAtEnd());
    // One report for each of the three getters and one for Advance.
    EXPECT_EQ(reports.Messages().size(), 4u);
}

}  // namespace
}  // namespace net
