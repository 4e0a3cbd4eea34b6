/*
 * Runs queries through CanonicalizeQuery and compares the exact text written. The two-argument
 * Canon helper covers a whole string and hands over to the other one, which checks the reported
 * component against the output and returns the part after a fixed prefix. The tests cover narrow
 * and wide input, with and without a converter.
 */
#include "Utils/MatchPattern/url/QueryCanon.h"

#include <gtest/gtest.h>

#include <string>

namespace url {
namespace {

template <typename CHAR>
std::string Canon(const std::basic_string<CHAR>& query, Component component, QueryCharsetConverter* converter = nullptr)
{
    std::string out = "/p";
    StdStringCanonOutput output(&out);
    // A deliberately wrong start value, so a call that leaves the component untouched fails the
    // checks below.
    Component out_query(5, 5);
    CanonicalizeQuery(query.data(), component, converter, &output, &out_query);
    output.Complete();
    if (component.len < 0) {
        EXPECT_EQ(out_query, Component());
    } else {
        // The body starts after "/p?", at 3. For "a=1&b=2" the output has 10 characters, so the
        // component is (3, 7).
        EXPECT_EQ(out_query, Component(3, static_cast<int>(out.size()) - 3));
    }
    return out.substr(2);
}

template <typename CHAR>
std::string Canon(const std::basic_string<CHAR>& query, QueryCharsetConverter* converter = nullptr)
{
    return Canon(query, Component(0, static_cast<int>(query.size())), converter);
}

TEST(QueryCanonTest, Queries)
{
    // A percent sign passes through, so "%zz" and "%41" come out unchanged. The lone byte FF is
    // not valid UTF-8 and becomes U+FFFD.
    struct Case {
        const char* query;
        const char* expected;
    } const cases[] = {
        {"a=1&b=2", "?a=1&b=2"},
        {"", "?"},
        {" '\"<>#", "?%20%27%22%3C%3E%23"},
        {"%zz%41?/:@[]{|}`^\\~", "?%zz%41?/:@[]{|}`^\\~"},
        {"\x01\x7F", "?%01%7F"},
        {"\xC3\xA9", "?%C3%A9"},
        {"\xFF", "?%EF%BF%BD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string query = c.query;
        EXPECT_EQ(Canon(query), c.expected);
    }
    EXPECT_EQ(Canon(std::string("a b")), Canon(std::wstring(L"a b")));
    EXPECT_EQ(Canon(std::wstring(L"\u00E9\U0001F600")), "?%C3%A9%F0%9F%98%80");
    // An absent query differs from an empty one, which still writes "?".
    EXPECT_EQ(Canon(std::string("abc"), Component()), "");
}

// Writes every code point as one byte: its low 8 bits.
class Latin1Converter : public QueryCharsetConverter {
public:
    void ConvertFromWide(const wchar_t* input, int input_len, CanonOutput* output) override
    {
        for (int i = 0; i < input_len; i++) {
            // U+00E9 becomes the byte E9, which the query code then escapes as "%E9".
            output->push_back(static_cast<char>(input[i] & 0xFF));
        }
    }
};

TEST(QueryCanonTest, ConverterWritesNonASCIIQueriesInItsCharset)
{
    Latin1Converter converter;
    EXPECT_EQ(Canon(std::string("a \xC3\xA9"), &converter), "?a%20%E9");
    EXPECT_EQ(Canon(std::wstring(L"a \u00E9"), &converter), "?a%20%E9");
    // All-ASCII queries never reach the converter.
    EXPECT_EQ(Canon(std::string("a b"), &converter), "?a%20b");

    std::string out;
    StdStringCanonOutput output(&out);
    const std::wstring body = L"x=\u00E9";
    ConvertToQueryEncoding(body.data(), Component(0, 3), nullptr, &output);
    output.Complete();
    EXPECT_EQ(out, "x=%C3%A9");
}

}  // namespace
}  // namespace url
