/*
 * Runs the reader over tables of short texts and compares either the resulting value or the
 * error's reason, line and column. Two helpers unwrap the result variant: one expects a value, the
 * other an error, and the wrong outcome is recorded as a test failure without stopping the
 * remaining cases. The last test pins the nesting limit from both sides.
 */
#include "Utils/Base/Json/JsonReader.h"

#include <gtest/gtest.h>

namespace {

using Json::Value;

// ADD_FAILURE does not end the test, so a null value is returned to let the caller carry on.
Value ReadOk(std::wstring_view text)
{
    auto result = Json::Read(text);
    if (const auto* error = std::get_if<Json::ParseError>(&result)) {
        ADD_FAILURE() << "unexpected error " << error->reason << " at " << error->line << ":" << error->column;
        return Value();
    }
    return std::get<Value>(std::move(result));
}

// When the text is accepted, the default error returned has line and column 0, which no real
// position has, so position checks fail as well.
Json::ParseError ReadFails(std::wstring_view text)
{
    auto result = Json::Read(text);
    if (!std::holds_alternative<Json::ParseError>(result)) {
        ADD_FAILURE() << "text was accepted";
        return {};
    }
    return std::get<Json::ParseError>(result);
}

TEST(JsonReaderTest, ScalarsAndTheRealRule)
{
    struct Case {
        std::wstring text;
        Value expected;
    };
    // The integers sit on the limits of the 64-bit types and one step beyond them, where the
    // result changes from signed to unsigned to real. The last three cases cover surrogates that
    // do not form a pair.
    const Case cases[] = {
        {L"null", Value()},
        {L"true", Value(true)},
        {L" false ", Value(false)},
        {L"5", Value(std::int64_t{5})},
        {L"-0", Value(std::int64_t{0})},
        {L"-2147483649", Value(std::int64_t{-2147483649})},
        {L"9223372036854775807", Value(std::int64_t{9223372036854775807})},
        {L"18446744073709551615", Value(std::uint64_t{18446744073709551615u})},
        {L"18446744073709551616", Value(18446744073709551616.0)},
        {L"-9223372036854775809", Value(-9223372036854775809.0)},
        {L"5.0", Value(5.0)},
        {L"1e2", Value(100.0)},
        // Deliberate: a number with an exponent is a real even when its value
        // is a whole number.
        {L"1e5", Value(100000.0)},
        {L"-1.5E-1", Value(-0.15)},
        {L"1e-400", Value(0.0)},
        {L"\"\"", Value(L"")},
        {L"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", Value(L"\"\\/\b\f\n\r\t")},
        {L"\"\\u00e9\\u00C9\"", Value(L"\u00e9\u00c9")},
        {L"\"\u00e9\U0001F600\"", Value(L"\u00e9\U0001F600")},
        {L"\"\\uD83D\\uDE00\"", Value(L"\U0001F600")},
        {L"\"\\uD83Dx\"", Value(L"\uFFFDx")},
        {L"\"\\uDE00\\uD83D\"", Value(L"\uFFFD\uFFFD")},
        {L"\"\\uD83D\\u0041\"", Value(L"\uFFFDA")},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT line, so the trace is what tells which text failed.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(ReadOk(c.text), c.expected);
    }
}

TEST(JsonReaderTest, ContainersCommentsAndTrailingText)
{
    // Listed with "a" first although the texts give "b" first: the order of members in the text
    // must not matter.
    const Value expected(Value::Object{
        {L"a", Value(Value::Array{Value(1.5), Value(L"x"), Value(), Value(true)})},
        {L"b", Value(std::int64_t{1})},
    });
    EXPECT_EQ(ReadOk(L"{\"b\": 1, \"a\": [1.5, \"x\", null, true]}"), expected);
    EXPECT_EQ(ReadOk(L"// leading\n/* block\n */ {\"b\" /*c*/ : 1, // x\n \"a\": [1.5,\"x\",null,true]}"), expected);
    EXPECT_EQ(ReadOk(L"{\"b\":1,\"a\":[1.5,\"x\",null,true]} trailing [ text"), expected);
    // The point has no digit after it, so the number ends before it and the rest counts as
    // trailing text.
    EXPECT_EQ(ReadOk(L"1.} x"), Value(std::int64_t{1}));
    EXPECT_EQ(ReadOk(L"{\"k\":1,\"k\":2}"), Value(Value::Object{{L"k", Value(std::int64_t{2})}}));
    // Empty containers leave the read methods by an early return, before the member loop.
    EXPECT_EQ(ReadOk(L"[[], {}]"), Value(Value::Array{Value(Value::Array{}), Value(Value::Object{})}));
}

TEST(JsonReaderTest, ErrorsGiveReasonLineAndColumn)
{
    struct Case {
        std::wstring text;
        std::string reason;
        unsigned line;
        unsigned column;
    };
    // Positions follow from the text: in "[1, \t x]" four characters lead to column 5, the tab
    // jumps to 9 and the space makes it 10. Errors at the end of the text point one past the last
    // character, as for the unterminated string at column 5.
    const Case cases[] = {
        {L"", "not a value", 1, 1},
        {L"  // only a comment", "not a value", 1, 20},
        {L"/* unterminated", "not a value", 1, 16},
        {L"tru", "not a value", 1, 1},
        {L"-x", "not a value", 1, 1},
        {L"[1 2]", "not an array", 1, 4},
        {L"[1,]", "not a value", 1, 4},
        {L"{\"a\" 1}", "no colon in pair", 1, 6},
        {L"{\"a\":1 x}", "not an object", 1, 8},
        {L"{\"a\":1,}", "not an object", 1, 8},
        {L"{a:1}", "not an object", 1, 2},
        {L"{\"a\":}", "not a value", 1, 6},
        {L"\t\tx", "not a value", 1, 9},
        {L"[1,\tx]", "not a value", 1, 5},
        {L"[1,\n\t2,\r\n  x]", "not a value", 3, 3},
        {L"[\r\r x]", "not a value", 3, 2},
        {L"[1, \t x]", "not a value", 1, 10},
        {L"\"abc", "error", 1, 5},
        {L"\"a\\x\"", "error", 1, 3},
        {L"\"\\u12G4\"", "error", 1, 2},
        {L"\"tab\there\"", "error", 1, 5},
        {L"[1e400]", "error", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Json::ParseError error = ReadFails(c.text);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
    }
}

TEST(JsonReaderTest, NestingIsCappedWithoutExhaustingTheStack)
{
    const auto nested = [](std::size_t depth, wchar_t open, wchar_t close) {
        return std::wstring(depth, open) + std::wstring(depth, close);
    };
    // Exactly at the limit, the text must still be read.
    EXPECT_TRUE(std::holds_alternative<Value>(Json::Read(nested(Json::kMaxDepth, L'[', L']'))));

    const Json::ParseError tooDeep = ReadFails(nested(Json::kMaxDepth + 1, L'[', L']'));
    EXPECT_EQ(tooDeep.reason, "error");
    // The brackets take one column each, so the first one beyond the limit stands at column
    // kMaxDepth + 1.
    EXPECT_EQ(tooDeep.column, static_cast<unsigned>(Json::kMaxDepth + 1));

    std::wstring objects;
    // The "<=" opens one object more than allowed. The reason shows that the limit was hit:
    // running out of text after the last colon would give "not a value" instead.
    for (int i = 0; i <= Json::kMaxDepth; ++i) {
        objects += L"{\"k\":";
    }
    EXPECT_EQ(ReadFails(objects).reason, "error");
    // Far more brackets than the limit; reading has to stop at the limit and not recurse through
    // all of them.
    EXPECT_EQ(ReadFails(std::wstring(100000, L'[')).reason, "error");
}

}  // namespace
