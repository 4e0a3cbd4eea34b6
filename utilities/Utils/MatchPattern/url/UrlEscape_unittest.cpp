#include "Utils/MatchPattern/url/UrlEscape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url {
namespace {

std::vector<wchar_t> Decode(const std::string& input, DecodeURLMode mode)
{
    RawCanonOutputT<wchar_t, 16> output;
    DecodeURLEscapeSequences(input.data(), static_cast<int>(input.size()), mode, &output);
    return std::vector<wchar_t>(output.data(), output.data() + output.length());
}

std::vector<wchar_t> Units(const std::wstring& text)
{
    return std::vector<wchar_t>(text.begin(), text.end());
}

std::string Encode(const std::string& input)
{
    RawCanonOutput<16> output;
    EncodeURIComponent(input.data(), static_cast<int>(input.size()), &output);
    return std::string(output.data(), static_cast<size_t>(output.length()));
}

TEST(UrlEscapeTest, DecodeURLEscapeSequences)
{
    const struct {
        const char* input;
        std::wstring utf8;
        std::wstring isomorphic;
    } cases[] = {
        {"%41%42c", L"ABc", L"ABc"},
        {"%4a%4A", L"JJ", L"JJ"},
        // Malformed escapes stay as written.
        {"%", L"%", L"%"},
        {"%4", L"%4", L"%4"},
        {"%4G", L"%4G", L"%4G"},
        {"100%", L"100%", L"100%"},
        {"%\xC3\xA9", L"%\u00E9", L"%\u00E9"},
        // One pass only, and no plus-to-space conversion.
        {"%2541", L"%41", L"%41"},
        {"a+b", L"a+b", L"a+b"},
        {"%C3%A9", L"\u00E9", L"\u00E9"},
        {"%E2%82%AC", L"\u20AC", L"\u20AC"},
        {"%F0%9F%98%80", {wchar_t(0xD83D), wchar_t(0xDE00)}, {wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"%00", std::wstring(1, L'\0'), std::wstring(1, L'\0')},
        // Invalid UTF-8: U+FFFD, or every byte as one unit.
        {"a%C3%28", L"a\uFFFD(", {L'a', wchar_t(0xC3), L'('}},
        {"%C3%A9%FF", L"\u00E9\uFFFD", {wchar_t(0xC3), wchar_t(0xA9), wchar_t(0xFF)}},
        {"%EF%B7%90", L"\uFFFD", {wchar_t(0xEF), wchar_t(0xB7), wchar_t(0x90)}},
        // An encoded surrogate: each byte is an invalid sequence of its own.
        {"%ED%A0%80", L"\uFFFD\uFFFD\uFFFD", {wchar_t(0xED), wchar_t(0xA0), wchar_t(0x80)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Units(c.utf8), Decode(c.input, DecodeURLMode::Utf8)) << c.input;
        EXPECT_EQ(Units(c.isomorphic), Decode(c.input, DecodeURLMode::Utf8OrIsomorphic)) << c.input;
    }
}

TEST(UrlEscapeTest, DecodeAppendsAndKeepsEarlierOutput)
{
    RawCanonOutputT<wchar_t, 16> output;
    output.push_back(L'x');
    const std::string bad = "%C3%28";
    DecodeURLEscapeSequences(bad.data(), static_cast<int>(bad.size()), DecodeURLMode::Utf8OrIsomorphic, &output);
    EXPECT_EQ(Units(std::wstring{L'x', wchar_t(0xC3), L'('}),
        std::vector<wchar_t>(output.data(), output.data() + output.length()));

    DecodeURLEscapeSequences(bad.data(), 0, DecodeURLMode::Utf8, &output);
    DecodeURLEscapeSequences(bad.data(), -1, DecodeURLMode::Utf8, &output);
    EXPECT_EQ(3, output.length());

    // Longer than the working buffer's inline storage.
    std::string long_input;
    for (int i = 0; i < 2000; ++i) {
        long_input += "%C3%A9";
    }
    EXPECT_EQ(std::vector<wchar_t>(2000, L'\u00E9'), Decode(long_input, DecodeURLMode::Utf8));
}

TEST(UrlEscapeTest, EncodeURIComponent)
{
    EXPECT_EQ("a%20b", Encode("a b"));
    EXPECT_EQ("it%27s", Encode("it's"));
    EXPECT_EQ("~*()!-._", Encode("~*()!-._"));
    EXPECT_EQ("%2F%3F%23%26%3D%2B", Encode("/?#&=+"));
    EXPECT_EQ("%C3%A9", Encode("\xC3\xA9"));
    EXPECT_EQ("%25", Encode("%"));
    EXPECT_EQ("%00", Encode(std::string(1, '\0')));
    EXPECT_EQ("", Encode(""));

    int kept = 0;
    for (int c = 0; c < 256; ++c) {
        kept += Encode(std::string(1, static_cast<char>(c))).size() == 1 ? 1 : 0;
    }
    EXPECT_EQ(70, kept);
}

TEST(UrlEscapeTest, DecodingAnEncodedComponentGivesItBack)
{
    const std::string text = "a b/?#&=+%\xC3\xA9\xE2\x82\xAC~";
    const std::string encoded = Encode(text);
    RawCanonOutputT<wchar_t, 16> decoded;
    DecodeURLEscapeSequences(encoded.data(), static_cast<int>(encoded.size()), DecodeURLMode::Utf8, &decoded);
    EXPECT_EQ(
        Units(L"a b/?#&=+%\u00E9\u20AC~"), std::vector<wchar_t>(decoded.data(), decoded.data() + decoded.length()));
}

}  // namespace
}  // namespace url
