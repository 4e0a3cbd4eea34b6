/*
 * Checks reading and writing of JSON text, first against fixed texts and then by round trips of
 * generated documents. The fixed cases pin number kinds, error positions and the exact compact and
 * pretty layouts. DocumentGenerator draws random values from one seeded engine, and the later
 * tests write them with WriteJson, read them back through ParseOk and compare the result with the
 * original. Doubles have a test of their own because they are written with sixteen digits and need
 * not come back bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "Utils/Base/QelValue.h"

namespace {

using Base::ParseJson;
using Base::ParseJsonDict;
using Base::QelValue;
using Base::WriteJson;
using Dict = QelValue::Dict;
using List = QelValue::List;
using Type = QelValue::Type;

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value. After a failed parse the caller gets a null value, so its own comparison still
// runs.
QelValue ParseOk(const std::wstring& text)
{
    auto parsed = ParseJson(text);
    EXPECT_TRUE(parsed.has_value()) << (parsed.has_error() ? parsed.get_error() : "");
    return parsed.has_value() ? parsed.get_value() : QelValue();
}

TEST(QelValueJsonTest, ReadsDocumentsIntoValues)
{
    const QelValue value = ParseOk(L"{\"b\": 1, \"a\": [1.5, \"x\", null, true]}");
    ASSERT_TRUE(value.is_dict());
    std::wstring keys;
    // The text names b before a, yet iteration gives "ab": a dictionary is ordered by key, not by
    // insertion.
    for (const auto& [key, member] : value.GetDict()) {
        keys += key;
    }
    EXPECT_EQ(keys, L"ab");
    EXPECT_EQ(*value.GetDict().Find(L"a"), QelValue(List().Append(1.5).Append(L"x").Append(QelValue()).Append(true)));

    // A leading comment is skipped, and reading stops after the first complete value, so the
    // second object has no effect.
    EXPECT_EQ(ParseOk(L"// comment\n{\"a\":1}"), ParseOk(L"{\"a\":1}"));
    EXPECT_EQ(ParseOk(L"{\"a\":1} {\"b\":2}"), ParseOk(L"{\"a\":1}"));
}

TEST(QelValueJsonTest, NumbersKeepTheirKind)
{
    struct Case {
        std::wstring text;
        QelValue expected;
    };
    // Integers beyond the signed 32-bit range are read as doubles rather
    // than narrowed.
    const Case cases[] = {
        {L"5", QelValue(5)},
        {L"5.0", QelValue(5.0)},
        {L"-1", QelValue(-1)},
        {L"2147483647", QelValue(2147483647)},
        {L"-2147483648", QelValue(-2147483647 - 1)},
        {L"2147483648", QelValue(2147483648.0)},
        {L"-2147483649", QelValue(-2147483649.0)},
        {L"4294967298", QelValue(4294967298.0)},
        {L"18446744073709551615", QelValue(18446744073709551615.0)},
        {L"1e2", QelValue(100.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Equality takes the kind into account, so 5 read as 5.0 would fail here although the
        // numbers are the same.
        EXPECT_EQ(ParseOk(c.text), c.expected);
    }
}

TEST(QelValueJsonTest, ErrorTexts)
{
    struct Case {
        std::wstring text;
        std::string error;
    };
    // Positions are line:column, both counted from 1. In the third case the tab moves the column
    // from 1 to 5, so the quote stands at 5, the digit at 9 and the bracket at 11. The last case
    // fails at the 1001st opening bracket, which pins a limit on nesting.
    const Case cases[] = {
        {L"", "JSON parse error: not a value at 1:1"},
        {L"{\"a\" 1}", "JSON parse error: no colon in pair at 1:6"},
        {L"{\n\t\"a\":1 ]", "JSON parse error: not an object at 2:11"},
        {L"[1 }", "JSON parse error: not an array at 1:4"},
        {std::wstring(1001, L'[') + std::wstring(1001, L']'), "JSON parse error: error at 1:1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto value = ParseJson(c.text);
        ASSERT_TRUE(value.has_error());
        EXPECT_EQ(value.get_error(), c.error);
        // ParseJsonDict passes a parse error on unchanged; its own message is kept for text that
        // parses but is not a dictionary, as in the loop below.
        const auto dict = ParseJsonDict(c.text);
        ASSERT_TRUE(dict.has_error());
        EXPECT_EQ(dict.get_error(), c.error);
    }
    for (const std::wstring text : {L"[1]", L"5", L"\"x\"", L"null"}) {
        const auto dict = ParseJsonDict(text);
        ASSERT_TRUE(dict.has_error());
        EXPECT_EQ(dict.get_error(), "JSON is not a dictionary");
    }
    EXPECT_EQ(ParseJsonDict(L"{\"a\":{}}").get_value(), Dict().Set(L"a", Dict()));
}

TEST(QelValueJsonTest, WritesCompactAndPrettyText)
{
    Dict dict;
    dict.Set(L"z", 1);
    dict.Set(L"a", List().Append(1.0).Append(L"\u00e9\n/").Append(QelValue()));
    // The key a comes first although z was set first. The accented letter becomes an escape with
    // uppercase hex digits, the newline a short escape, and the slash stays as it is.
    EXPECT_EQ(WriteJson(dict), L"{\"a\":[1.0,\"\\u00E9\\n/\",null],\"z\":1}");
    EXPECT_EQ(WriteJson(QelValue(dict)), WriteJson(dict));
    EXPECT_EQ(WriteJson(*dict.FindList(L"a")), L"[1.0,\"\\u00E9\\n/\",null]");
    EXPECT_EQ(WriteJson(QelValue(1)), L"1");
    EXPECT_EQ(WriteJson(QelValue(1.0)), L"1.0");
    // The ".0" is what keeps the kind: written as plain 1, the value would be read back as an INT.
    EXPECT_EQ(ParseOk(WriteJson(QelValue(1.0))).type(), Type::DOUBLE);

    EXPECT_EQ(WriteJson(Dict().Set(L"a", 1), true), L"{\n    \"a\" : 1\n}");
    // An empty container still takes two lines in the pretty layout, with nothing between the
    // braces.
    EXPECT_EQ(WriteJson(Dict(), true), L"{\n}");
    EXPECT_EQ(WriteJson(List().Append(true), true), L"[\n    true\n]");
    EXPECT_EQ(WriteJson(QelValue(L"x"), true), L"\"x\"");
}

TEST(QelValueJsonTest, StreamPrintersWritePrettyJson)
{
    const Dict dict = Dict().Set(L"k", L"\u00e9");
    std::wostringstream wide;
    wide << dict << L"|" << QelValue(dict) << L"|" << List().Append(1);
    EXPECT_EQ(wide.str(), L"{\n    \"k\" : \"\\u00E9\"\n}|{\n    \"k\" : \"\\u00E9\"\n}|[\n    1\n]");
    std::ostringstream narrow;
    // The narrow stream can carry the same text because characters outside ASCII are written as
    // escapes.
    narrow << dict << "|" << QelValue(dict) << "|" << List().Append(1);
    EXPECT_EQ(narrow.str(), "{\n    \"k\" : \"\\u00E9\"\n}|{\n    \"k\" : \"\\u00E9\"\n}|[\n    1\n]");
}

// ---- write-then-read of generated documents ----

class DocumentGenerator {
public:
    // All draws advance this one engine, so adding or removing a draw changes every value
    // generated after it.
    explicit DocumentGenerator(unsigned seed) : m_random(seed) { }

    QelValue Value(int depth)
    {
        // Containers are drawn only while depth is above 0 and pass depth - 1 to their members,
        // which ends the recursion. Value(4) therefore nests at most four containers. No kind
        // yields a double, so whole documents can be compared exactly.
        const int kind = Pick(0, depth > 0 ? 5 : 3);
        switch (kind) {
        case 0:
            return QelValue();
        case 1:
            return QelValue(Pick(0, 1) == 1);
        case 2:
            return Int();
        case 3:
            return QelValue(Text());
        case 4: {
            Dict dict;
            for (int i = Pick(0, 5); i > 0; --i) {
                // A repeated key replaces the earlier entry, so there may be fewer members than
                // draws. The two arguments are evaluated in an unspecified order, so one seed can
                // give different documents under different compilers.
                dict.Set(Text(), Value(depth - 1));
            }
            return QelValue(std::move(dict));
        }
        default: {
            List list;
            for (int i = Pick(0, 5); i > 0; --i) {
                list.Append(Value(depth - 1));
            }
            return QelValue(std::move(list));
        }
        }
    }

    double Double()
    {
        while (true) {
            // Random bits, rather than a random number from a range, spread the values over all
            // exponents, including subnormal ones. Infinities and NaN, about one draw in 2048, are
            // drawn again.
            std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>()(m_random);
            double value = 0;
            std::memcpy(&value, &bits, sizeof(value));
            if (std::isfinite(value)) {
                return value;
            }
        }
    }

private:
    // Both ends are included, so Pick(0, 5) has six outcomes.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    QelValue Int()
    {
        // About a quarter of the integers come from this table, since a uniform draw would hardly
        // ever hit the limits. The smallest int is written as a subtraction because 2147483648
        // does not fit an int.
        static constexpr int kEdges[] = {0, -1, 1, 2147483647, -2147483647 - 1};
        if (Pick(0, 3) == 0) {
            return QelValue(kEdges[Pick(0, 4)]);
        }
        return QelValue(std::uniform_int_distribution<int>()(m_random));
    }

    // Any Unicode character: controls, ASCII, the rest of the BMP and the
    // supplementary planes, never a surrogate.
    std::wstring Text()
    {
        std::wstring text;
        // The length may be 0, so empty strings occur both as values and as keys.
        for (int i = Pick(0, 8); i > 0; --i) {
            wchar_t c = 0;
            switch (Pick(0, 3)) {
            case 0:
                // The range starts at 0, so a string can hold an embedded null character, which
                // has to survive the round trip too.
                c = static_cast<wchar_t>(Pick(0, 0x7F));
                break;
            case 1:
                c = static_cast<wchar_t>(Pick(0x80, 0xD7FF));
                break;
            case 2:
                c = static_cast<wchar_t>(Pick(0xE000, 0xFFFF));
                break;
            default:
                // Needs a wchar_t wider than 16 bits, as on Linux; a narrower one would cut the
                // code point down to another character.
                c = static_cast<wchar_t>(Pick(0x10000, 0x10FFFF));
                break;
            }
            text.push_back(c);
        }
        return text;
    }

    std::mt19937 m_random;
};

TEST(QelValueJsonTest, DocumentsSurviveWriteThenRead)
{
    DocumentGenerator generator(20261213);
    for (int i = 0; i < 300; ++i) {
        const QelValue document = generator.Value(4);
        for (const bool pretty : {false, true}) {
            const std::wstring text = WriteJson(document, pretty);
            for (const wchar_t c : text) {
                // Pure ASCII output is also what makes the character by character narrowing in the
                // message below exact.
                ASSERT_LT(static_cast<std::uint32_t>(c), 0x80u);
            }
            ASSERT_EQ(ParseOk(text), document) << std::string(text.begin(), text.end());
        }
    }
}

TEST(QelValueJsonTest, Utf8TextIsTheCompactTextOfALargeDocument)
{
    DocumentGenerator generator(20261214);
    Dict document;
    for (int i = 0; i < 2000; ++i) {
        // The keys are distinct numbers, so none is replaced and all 2000 members remain.
        document.Set(std::to_wstring(i), generator.Value(3));
    }
    const std::wstring wide = WriteJson(document);
    // Keeps the test honest about its size: a change to the generator that shrank the text below
    // 64 KiB would fail here.
    ASSERT_GT(wide.size(), 64u * 1024u);
    EXPECT_EQ(ParseOk(wide), QelValue(document));
    // Narrowing each character gives the UTF-8 form only because the compact text is ASCII.
    EXPECT_EQ(Base::WriteJsonUtf8(document), std::string(wide.begin(), wide.end()));
    EXPECT_EQ(Base::WriteJsonUtf8(Dict()), "{}");
}

TEST(QelValueJsonTest, DoublesSurviveToSixteenSignificantDigits)
{
    DocumentGenerator generator(7);
    constexpr double kLargest = std::numeric_limits<double>::max();
    std::vector<double> values{0.0, -0.0, 5.0, 0.1, 1e300, -2.5e-308, 4.9e-324, 1.0 / 3.0, 123456789012345678.0,
        kLargest, -kLargest, std::nextafter(kLargest, 0.0), std::numeric_limits<double>::min()};
    for (int i = 0; i < 2000; ++i) {
        values.push_back(generator.Double());
    }
    for (const double value : values) {
        char rounded[64];
        // One digit before the point and fifteen after it make sixteen. 123456789012345678.0
        // becomes 1.234567890123457e+17, which reads back slightly larger, and that larger number
        // is what the test expects.
        std::snprintf(rounded, sizeof(rounded), "%.15e", value);
        // Where 16 digits round past the largest double, the value is
        // written with the digits that read back exactly.
        const double sixteenDigits = std::strtod(rounded, nullptr);
        // The largest double rounds up to 1.797693134862316e+308, which strtod turns into
        // infinity, so there the original value is expected instead.
        const double expected = std::isinf(sixteenDigits) ? value : sixteenDigits;
        const QelValue read = ParseOk(WriteJson(List().Append(value)));
        // The kind is checked separately because GetDouble also accepts an INT and would hide a
        // lost fraction.
        ASSERT_EQ(read.GetList().front().type(), Type::DOUBLE) << rounded;
        ASSERT_EQ(read.GetList().front().GetDouble(), expected) << rounded;
    }
}

}  // namespace
