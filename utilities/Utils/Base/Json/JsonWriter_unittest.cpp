/*
 * Compares the writer's output with exact expected texts, so a change of even one space or digit
 * fails. Most tests go through Write, which walks a Value tree; the later ones drive Writer
 * directly, to cover two writers sharing one thread's buffer and a sink fed in pieces. The sink
 * test makes the same calls once into a string and once into a recording stream buffer, then
 * compares the results.
 */
#include "Utils/Base/Json/JsonWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

using Json::Format;
using Json::Value;

Value Sample()
{
    // The keys stand here as z, a, B; the map orders them by code unit as B (0x42), a (0x61), z
    // (0x7A), which is the order in the expected texts.
    return Value(Value::Object{
        {L"z", Value(Value::Array{Value(std::int64_t{1}), Value(Value::Object{}), Value(Value::Array{})})},
        {L"a", Value(Value::Object{{L"k", Value()}, {L"b", Value(true)}})},
        {L"B", Value(L"x")},
    });
}

TEST(JsonWriterTest, CompactFormSortsKeysAndHasNoSpace)
{
    EXPECT_EQ(Json::Write(Sample(), Format::Compact), L"{\"B\":\"x\",\"a\":{\"b\":true,\"k\":null},\"z\":[1,{},[]]}");
}

TEST(JsonWriterTest, PrettyFormIndentsByFourSpaces)
{
    EXPECT_EQ(Json::Write(Sample(), Format::Pretty),
        L"{\n"
        L"    \"B\" : \"x\",\n"
        L"    \"a\" : {\n"
        L"        \"b\" : true,\n"
        L"        \"k\" : null\n"
        L"    },\n"
        L"    \"z\" : [\n"
        L"        1,\n"
        L"        {\n"
        L"        },\n"
        L"        [\n"
        L"        ]\n"
        L"    ]\n"
        L"}");
    // Opening writes a line feed and closing adds another only after a member, so an empty
    // container takes two lines with no blank one between.
    EXPECT_EQ(Json::Write(Value(Value::Object{}), Format::Pretty), L"{\n}");
    EXPECT_EQ(
        Json::Write(Value(Value::Object{{L"a", Value(std::int64_t{1})}}), Format::Pretty), L"{\n    \"a\" : 1\n}");
}

TEST(JsonWriterTest, NumbersAndLiterals)
{
    struct Case {
        Value value;
        std::wstring expected;
    };
    // 100.0 first gives the digits 100 and then gains .0 at the end, while 1e21 gives 1e+21 and
    // gains .0 before the exponent. With 16 digits kept, large values switch to the exponent form
    // at 1e16.
    const Case cases[] = {
        {Value(), L"null"},
        {Value(true), L"true"},
        {Value(std::int64_t{-42}), L"-42"},
        {Value(std::uint64_t{18446744073709551615u}), L"18446744073709551615"},
        {Value(1.0), L"1.0"},
        {Value(0.5), L"0.5"},
        {Value(0.1), L"0.1"},
        {Value(100.0), L"100.0"},
        {Value(-0.0), L"-0.0"},
        {Value(2.5e-7), L"2.5e-07"},
        {Value(1e21), L"1.0e+21"},
        {Value(1e16), L"1.0e+16"},
        {Value(123456789012345678.0), L"1.234567890123457e+17"},
        {Value(1.0 / 3.0), L"0.3333333333333333"},
        // 16 digits would round past the largest double and not read back.
        {Value(std::numeric_limits<double>::max()), L"1.7976931348623157e+308"},
        {Value(-std::numeric_limits<double>::max()), L"-1.7976931348623157e+308"},
        {Value(std::nextafter(std::numeric_limits<double>::max(), 0.0)), L"1.7976931348623155e+308"},
        {Value(1.797693134862315e+308), L"1.797693134862315e+308"},
        {Value(std::numeric_limits<double>::infinity()), L"null"},
        {Value(NAN), L"null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(Json::Write(c.value, Format::Compact), c.expected);
    }
}

TEST(JsonWriterTest, StringsArePureAscii)
{
    struct Case {
        std::wstring text;
        std::wstring expected;
    };
    // For U+1F600 the offset above 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its
    // lower ten bits, 0x200, give DE00. The last case lies one past U+10FFFF and is replaced.
    const Case cases[] = {
        {L"plain / text", L"\"plain / text\""},
        {L"\"\\", L"\"\\\"\\\\\""},
        {L"\b\f\n\r\t", L"\"\\b\\f\\n\\r\\t\""},
        {std::wstring(1, L'\0') + L"\x1F\x7F", L"\"\\u0000\\u001F\\u007F\""},
        {L"\u00e9\u20AC\uFFFF", L"\"\\u00E9\\u20AC\\uFFFF\""},
        {L"\U0001F600\U0010FFFF", L"\"\\uD83D\\uDE00\\uDBFF\\uDFFF\""},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), L"\"\\uFFFD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(Json::Write(Value(c.text), Format::Compact), c.expected);
        // Keys pass through the same escaping as string values, so the expected text serves for
        // both.
        EXPECT_EQ(Json::Write(Value(Value::Object{{c.text, Value()}}), Format::Compact), L"{" + c.expected + L":null}");
    }
}

TEST(JsonWriterTest, WritersOnOneThreadKeepTheirOwnText)
{
    // Construction moves the thread's kept buffer into outer, so inner starts from what is left
    // there and cannot touch outer's text.
    Json::Writer outer(Format::Compact);
    outer.BeginArray();
    outer.String(L"outer");
    {
        Json::Writer inner(Format::Pretty);
        inner.BeginObject();
        inner.Key(L"k");
        inner.Int(1);
        inner.EndObject();
        EXPECT_EQ(inner.Take(), L"{\n    \"k\" : 1\n}");
    }
    outer.Null();
    outer.EndArray();
    // Take gives this buffer back to the thread with its text still in it; the next Writer clears
    // it on construction.
    EXPECT_EQ(outer.Take(), L"[\"outer\",null]");
    // The next text starts empty, whichever buffer was kept.
    EXPECT_EQ(Json::Write(Value(true), Format::Compact), L"true");
}

// Keeps what is written and the size of the largest write.
class PieceRecorder : public std::streambuf {
public:
    std::string text;
    std::size_t largestPiece = 0;

protected:
    // Receives a whole piece in one call, so count is the piece's size; returning less than count
    // would make the stream report a failure.
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        text.append(data, static_cast<std::size_t>(count));
        largestPiece = std::max(largestPiece, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            text.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
};

TEST(JsonWriterTest, AWriterWithASinkWritesTheSameTextInPieces)
{
    // Many pieces' worth of members, escapes, and a text longer than a piece.
    auto write = [](Json::Writer& writer) {
        writer.BeginObject();
        writer.Key(L"k");
        // Longer than a piece of 16384 characters, so it is cut into runs. In compact form the
        // first piece is the six characters before the text plus one run, 16390 in all, so the
        // limit checked below must lie a little above 16 K.
        writer.String(std::wstring(100000, L'x'));
        std::wstring escaped;
        for (int i = 0; i < 20000; ++i) {
            // These six characters become 13 once escaped, so 20000 rounds write 260000
            // characters; with the 100000 above, the text passes the 300000 expected below.
            escaped += L"ab\"c\u00e9\n";
        }
        writer.Key(L"escaped");
        writer.String(escaped);
        writer.Key(L"list");
        writer.BeginArray();
        for (int i = 0; i < 3000; ++i) {
            writer.BeginObject();
            writer.Key(L"caf\u00e9 \"" + std::to_wstring(i));
            writer.Int(i);
            writer.Key(L"r");
            writer.Real(0.5);
            writer.Key(L"s");
            writer.String(L"\u2603\n\U0001F600");
            writer.Key(L"t");
            writer.BeginArray();
            writer.EndArray();
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
    };
    for (Format format : {Format::Compact, Format::Pretty}) {
        Json::Writer whole(format);
        write(whole);
        const std::wstring text = whole.Take();
        PieceRecorder recorder;
        std::ostream sink(&recorder);
        sink << "before|";
        Json::Writer pieces(format, sink);
        write(pieces);
        // Without this call the text since the last full piece would stay in the writer.
        pieces.Finish();
        EXPECT_EQ(recorder.text, "before|" + std::string(text.begin(), text.end()));
        EXPECT_GT(text.size(), 300000u);
        // Long strings too reach the sink in pieces of about 16 K.
        EXPECT_LE(recorder.largestPiece, 17u * 1024u);
    }
}

}  // namespace
