/*
 * Exercises percent-decoding through tables of input, rules and expected text, then through random
 * text. The tables cover the rule sets, the adjustments recorded where text shrinks, the fallback
 * to the escaped text when the bytes are not UTF-8, and the binary forms with their refusals. The
 * random test expects no exact text but checks relations between input, output and mapped offsets
 * that must hold under any rule set. The tests share only constants and type aliases, so their
 * order does not matter.
 */
#include "Utils/MatchPattern/base/strings/Unescape.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <random>

namespace base {
namespace {

using Adjustment = OffsetAdjuster::Adjustment;
using Adjustments = OffsetAdjuster::Adjustments;

// NORMAL is left out on purpose of the value check below: the four flags are 2 + 4 + 8 + 16 = 30,
// without bit 1.
constexpr UnescapeRule::Type kQueryValueRules = UnescapeRule::SPACES | UnescapeRule::PATH_SEPARATORS |
    UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS | UnescapeRule::REPLACE_PLUS_WITH_SPACE;

// Pairs of cases mark the limits of a rule: %2F%5C decodes under PATH_SEPARATORS but not under the
// flag for the other special characters. Escapes left alone must keep their spelling, so %e2%80%8e
// stays lower case. In %%41 the first '%' starts no escape and is copied, and scanning resumes at
// the next character, giving %A.
TEST(UnescapeTest, RuleSets)
{
    static_assert(kQueryValueRules == 30);
    struct Case {
        const char* input;
        UnescapeRule::Type rules;
        std::string expected;
    } cases[] = {
        {"%41%2F", UnescapeRule::NONE, "%41%2F"},
        {"%41", UnescapeRule::NORMAL, "A"},
        {"%7e%7E", UnescapeRule::NORMAL, "~~"},
        {"%22%2D%3C%3E%5F%30", UnescapeRule::NORMAL, "\"-<>_0"},
        {"%2E%2F%20%25%0A%2B", UnescapeRule::NORMAL, "%2E%2F%20%25%0A%2B"},
        {"%C3%A9", UnescapeRule::NORMAL, "\xC3\xA9"},
        {"%c3%a9", UnescapeRule::NORMAL, "\xC3\xA9"},
        {"%E2%80%8E", UnescapeRule::NORMAL, "%E2%80%8E"},
        {"%e2%80%8e", UnescapeRule::SPACES, "%e2%80%8e"},
        {"%F0%9F%94%92", UnescapeRule::NORMAL, "%F0%9F%94%92"},
        {"%F0%9F%94%91", UnescapeRule::NORMAL, "\xF0\x9F\x94\x91"},
        {"%C2%A0%E3%80%80%EF%BB%BF", kQueryValueRules, "%C2%A0%E3%80%80%EF%BB%BF"},
        {"%F3%A0%80%81", UnescapeRule::NORMAL, "%F3%A0%80%81"},
        {"%20", UnescapeRule::SPACES, " "},
        {"%2F%5C", UnescapeRule::PATH_SEPARATORS, "/\\"},
        {"%2F%5C", UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS, "%2F%5C"},
        {"%2B%3F%23%7F", UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS, "+?#\x7F"},
        {"%1F%20", UnescapeRule::URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS, "%1F%20"},
        {"a+b", UnescapeRule::NORMAL, "a+b"},
        {"a+b%2B", UnescapeRule::NORMAL | UnescapeRule::REPLACE_PLUS_WITH_SPACE, "a b%2B"},
        {"a+b%2B", kQueryValueRules, "a b+"},
        {"%80", UnescapeRule::NORMAL, "\x80"},
        {"%C0%AF", UnescapeRule::NORMAL, "\xC0\xAF"},
        {"%ED%A0%80", UnescapeRule::NORMAL, "\xED\xA0\x80"},
        {"%C3%A9%80", UnescapeRule::NORMAL, "\xC3\xA9\x80"},
        {"%E2%80x", UnescapeRule::NORMAL, "\xE2\x80x"},
        {"%", UnescapeRule::NORMAL, "%"},
        {"%4", UnescapeRule::NORMAL, "%4"},
        {"%G1", UnescapeRule::NORMAL, "%G1"},
        {"%%41", UnescapeRule::NORMAL, "%A"},
        {"%C3", UnescapeRule::NORMAL, "\xC3"},
        {"%C3%41", UnescapeRule::NORMAL,
            "\xC3"
            "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnescapeURLComponent(c.input, c.rules), c.expected) << c.input << " rules " << c.rules;
    }
}

// Offsets in the expected adjustments count in the escaped text, not in the output: in %41b%42 the
// second escape starts at 3 + 1 = 4, though its letter lands at index 2. Escapes that stay escaped
// leave no entry.
TEST(UnescapeTest, AdjustmentsRecordEachDecodedEscape)
{
    struct Case {
        const char* input;
        std::wstring output;
        Adjustments expected;
    } cases[] = {
        {"%41b%42", L"AbB", {Adjustment(0, 3, 1), Adjustment(4, 3, 1)}},
        {"%2F", L"%2F", {}},
        {"%E2%80%8E%41", L"%E2%80%8EA", {Adjustment(9, 3, 1)}},
        {"a+%20", L"a+%20", {}},
        // Decoded bytes that are no UTF-8: the escaped text itself, unadjusted.
        {"%80%C0", L"%80%C0", {}},
    };
    for (const Case& c : cases) {
        // Starts with a junk entry, so the comparison also proves that earlier contents are
        // dropped rather than appended to.
        Adjustments adjustments{Adjustment(9, 9, 9)};
        EXPECT_EQ(
            UnescapeAndDecodeUTF8URLComponentWithAdjustments(c.input, UnescapeRule::NORMAL, &adjustments), c.output)
            << c.input;
        EXPECT_EQ(adjustments, c.expected) << c.input;
    }

    // With NONE nothing is decoded, yet the list must still be emptied.
    Adjustments adjustments{Adjustment(9, 9, 9)};
    EXPECT_EQ(UnescapeAndDecodeUTF8URLComponentWithAdjustments("%41", UnescapeRule::NONE, &adjustments), L"%41");
    EXPECT_TRUE(adjustments.empty());
}

// Two shrinking steps must be merged into one adjustment: the six characters %C3%A9 become two
// bytes and then one wide character, recorded as (0, 6, 1).
TEST(UnescapeTest, DecodeToWide)
{
    Adjustments adjustments;
    EXPECT_EQ(
        UnescapeAndDecodeUTF8URLComponentWithAdjustments("%C3%A9", UnescapeRule::NORMAL, &adjustments), L"\u00e9");
    EXPECT_EQ(adjustments, (Adjustments{Adjustment(0, 6, 1)}));
    // Offset 3 lies between the two escapes, inside what is now a single character, so it has no
    // counterpart and becomes npos. Offset 6, the end of the text, maps to 1.
    std::vector<size_t> offsets{0, 3, 6};
    OffsetAdjuster::AdjustOffsets(adjustments, &offsets);
    EXPECT_EQ(offsets, (std::vector<size_t>{0, std::string::npos, 1}));

    EXPECT_EQ(UnescapeAndDecodeUTF8URLComponentWithAdjustments("x%C3%A9%41", UnescapeRule::NORMAL, &adjustments),
        L"x\u00e9A");
    EXPECT_EQ(adjustments, (Adjustments{Adjustment(1, 6, 1), Adjustment(7, 3, 1)}));

    // The list still holds two entries from the call before, so its emptiness shows that the
    // fallback resets it too.
    EXPECT_EQ(UnescapeAndDecodeUTF8URLComponentWithAdjustments("%FF", UnescapeRule::NORMAL, &adjustments), L"%FF");
    EXPECT_TRUE(adjustments.empty());
    // The fallback still converts the raw bytes of the escaped text: C3 A9 shrinks from two bytes
    // to one character, hence (0, 2, 1), while %FF is kept as three characters.
    EXPECT_EQ(UnescapeAndDecodeUTF8URLComponentWithAdjustments("\xC3\xA9%FF", UnescapeRule::NORMAL, &adjustments),
        L"\u00e9%FF");
    EXPECT_EQ(adjustments, (Adjustments{Adjustment(0, 2, 1)}));
    EXPECT_EQ(UnescapeAndDecodeUTF8URLComponentWithAdjustments("a%20b", UnescapeRule::SPACES, nullptr), L"a b");
}

TEST(UnescapeTest, BinaryForms)
{
    // The expected string needs its explicit length of 4, because it begins with a zero byte that
    // would otherwise end it. The '+' decoded from %2B stays a plus; only the literal one becomes
    // a space.
    EXPECT_EQ(UnescapeBinaryURLComponent("%00a%2B+", UnescapeRule::NORMAL | UnescapeRule::REPLACE_PLUS_WITH_SPACE),
        std::string("\x00"
                    "a+ ",
            4));
    EXPECT_EQ(UnescapeBinaryURLComponent("%2F%25%ff+%", UnescapeRule::NORMAL), "/%\xFF+%");

    // Both calls break the precondition on rules. Each leaves one message, in call order, and
    // still returns decoded text.
    TestSupport::CheckReports reports;
    EXPECT_EQ(UnescapeBinaryURLComponent("%41+", UnescapeRule::NONE), "A+");
    EXPECT_EQ(UnescapeBinaryURLComponent("%41+", UnescapeRule::SPACES | UnescapeRule::REPLACE_PLUS_WITH_SPACE), "A ");
    EXPECT_EQ(reports.Messages(),
        (std::vector<std::string>{"Check failed: [rules != UnescapeRule::NONE] ",
            "Check failed: [!(rules & ~(UnescapeRule::NORMAL | UnescapeRule::REPLACE_PLUS_WITH_SPACE))] "}));
}

// Only escapes are judged: the raw tab in the ninth case passes while %0a is refused. %%1F shows
// that a stray '%' does not hide the escape after it, and %7F passes because DEL lies outside the
// refused range.
TEST(UnescapeTest, SafeBinaryRefusesControlBytesAndOptionallySeparators)
{
    struct Case {
        const char* input;
        bool fail_on_path_separators;
        bool ok;
        std::string output;
    } cases[] = {
        {"a%0a", false, false, ""},
        {"%1F", false, false, ""},
        {"%%1F", false, false, ""},
        {"a%2fb", false, true, "a/b"},
        {"a%2fb", true, false, ""},
        {"%5C", true, false, ""},
        {"%5C", false, true, "\\"},
        {"%7F", true, true, "\x7F"},
        {"a\tb+", true, true, "a\tb+"},
        {"%20%E2%80%8E", true, true, " \xE2\x80\x8E"},
    };
    for (const Case& c : cases) {
        // A nonempty start value shows that a refusal clears the output instead of leaving it
        // untouched.
        std::string output = "stale";
        EXPECT_EQ(UnescapeBinaryURLComponentSafe(c.input, c.fail_on_path_separators, &output), c.ok) << c.input;
        EXPECT_EQ(output, c.output) << c.input;
    }
    EXPECT_TRUE(ContainsEncodedBytes("%%41", {'A'}));
    // A literal 'A' does not count as encoded, and %4 is cut short, so it is no escape.
    EXPECT_FALSE(ContainsEncodedBytes("A%4", {'A'}));
}

// The seed is fixed, so a failure can be repeated. Repeating '%' in the alphabet makes escapes,
// whole and broken, frequent.
TEST(UnescapeTest, RandomTextNeverBreaksTheUnescaper)
{
    std::mt19937 random(31337);
    const char alphabet[] = "%%%%0123456789abcdefABCDEF+/\\ xG\x80\xC3\xE2\xF0\xFF";
    // sizeof counts the terminating zero, so the last index wanted is sizeof - 2.
    std::uniform_int_distribution<size_t> pick(0, sizeof(alphabet) - 2);
    std::uniform_int_distribution<int> length(0, 48);
    // The five flags add up to 31, so this range covers every combination, NONE included.
    std::uniform_int_distribution<UnescapeRule::Type> rules(0, 31);
    for (int round = 0; round < 4000; ++round) {
        std::string text(static_cast<size_t>(length(random)), '\0');
        for (char& c : text) {
            c = alphabet[pick(random)];
        }
        const UnescapeRule::Type rule_set = rules(random);
        const std::string unescaped = UnescapeURLComponent(text, rule_set);
        EXPECT_LE(unescaped.size(), text.size());

        Adjustments adjustments;
        const std::wstring wide = UnescapeAndDecodeUTF8URLComponentWithAdjustments(text, rule_set, &adjustments);
        std::vector<size_t> offsets;
        // Includes text.size() itself, the end offset that the next check relies on.
        for (size_t i = 0; i <= text.size(); ++i) {
            offsets.push_back(i);
        }
        OffsetAdjuster::AdjustOffsets(adjustments, &offsets);
        // The end maps to the output length only if the adjustments account for the whole change
        // in length, fallback included.
        EXPECT_EQ(offsets.back(), wide.size()) << text;
        for (size_t offset : offsets) {
            EXPECT_TRUE(offset == std::string::npos || offset <= wide.size()) << text;
        }

        std::string binary;
        if (UnescapeBinaryURLComponentSafe(text, round % 2 == 0, &binary)) {
            EXPECT_LE(binary.size(), text.size());
        } else {
            EXPECT_TRUE(binary.empty());
        }
    }
}

}  // namespace
}  // namespace base
