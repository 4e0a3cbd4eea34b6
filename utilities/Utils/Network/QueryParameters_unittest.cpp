/*
 * Table-driven checks of appending, removing and listing query parameters, comparing whole URL
 * texts so that changes outside the query would show as well.
 */
#include "Utils/Network/QueryParameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Utils::Network {
namespace {

TEST(QueryParametersTest, AppendsParameters)
{
    // The cases cover no query, an empty one, and one followed by a fragment, which must stay
    // last. A space and a quote come out escaped by the URL library, but "&" does not, so "a&b"
    // reads back as two parameters.
    struct Case {
        const char* url;
        const char* name;
        const char* value;
        const char* result;
    } cases[] = {
        {"https://h/p", "a", "1", "https://h/p?a=1"},
        {"https://h/p?", "a", "1", "https://h/p?a=1"},
        {"https://h/p?x=2#f", "a", "", "https://h/p?x=2&a#f"},
        {"https://h/p", "a b", "c\"d", "https://h/p?a%20b=c%22d"},
        {"https://h/p", "k", "a&b", "https://h/p?k=a&b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppendQueryParameter(GURL(c.url), c.name, c.value).spec(), c.result) << c.url;
    }
    EXPECT_FALSE(AppendQueryParameter(GURL("nonsense"), "a", "1").is_valid());
}

TEST(QueryParametersTest, RemovesEveryParameterOfAName)
{
    // Keys match by case, so "A" survives the removal of "a". "b=" returns as "b", while "%41+b"
    // is kept exactly as written.
    struct Case {
        const char* url;
        const char* name;
        const char* result;
    } cases[] = {
        {"https://h/p?a=1&b=&a=2&c=3", "a", "https://h/p?b&c=3"},
        {"https://h/p?a=1&A=2", "a", "https://h/p?A=2"},
        {"https://h/p?a=1#f", "a", "https://h/p#f"},
        {"https://h/p?x=%41+b", "a", "https://h/p?x=%41+b"},
        {"https://h/p", "a", "https://h/p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveQueryParameter(GURL(c.url), c.name).spec(), c.result) << c.url;
    }
    EXPECT_FALSE(RemoveQueryParameter(GURL("nonsense"), "a").is_valid());
}

TEST(QueryParametersTest, ListsRawValuesOfAKey)
{
    // "K" is another key, "%41" is not decoded, and the final "k" without "=" counts as an empty
    // value.
    EXPECT_EQ(
        GetAllValuesForKeyInQuery(GURL("https://h/?k=1&K=2&k=%41&k"), "k"), (std::vector<std::string>{"1", "%41", ""}));
    EXPECT_TRUE(GetAllValuesForKeyInQuery(GURL("https://h/"), "k").empty());
    EXPECT_TRUE(GetAllValuesForKeyInQuery(GURL("https://h/?x=1"), "k").empty());
}

}  // namespace
}  // namespace Utils::Network
