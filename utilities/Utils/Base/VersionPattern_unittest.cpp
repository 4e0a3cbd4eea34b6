/*
 * Tests VersionPattern from text to verdict: what parses and how it prints, which error each
 * malformed text gives, and how versions compare. Pattern is the shortcut for texts that must
 * parse. The comparison table checks Compare and Matches together, so the two cannot drift apart
 * unnoticed. Patterns that FromString would refuse are built through the constructor, with
 * AssertRecorder catching the reports.
 */
#include "Utils/Base/VersionPattern.h"

#include <gtest/gtest.h>

#include <sstream>

#include "AssertRecorder.h"

namespace Base {
namespace {

VersionPattern Pattern(const std::string& text)
{
    auto pattern = VersionPattern::FromString(text);
    // The message is evaluated only when the check fails, so get_error is not called on a parsed
    // pattern.
    EXPECT_TRUE(pattern.has_value()) << text << ": " << pattern.get_error();
    return pattern.get_value();
}

TEST(VersionPatternTest, ParsesNumbersFollowedByWildcards)
{
    const char* const cases[] = {"20.*.*.*", "20.1.*.*", "20.1.2.*", "20.1.2.3", "+0.*.*.*"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // A leading plus is accepted by the parser but is not kept: "+0.*.*.*" prints as
        // "0.*.*.*".
        const std::string expected = text[0] == '+' ? text + 1 : text;
        EXPECT_EQ(Pattern(text).ToString(), expected);
    }
    const auto wide = VersionPattern::FromString(std::wstring(L"21.3.*.*"));
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->ToString(), "21.3.*.*");
    EXPECT_EQ(wide->MajorDigit(), 21u);

    std::ostringstream out;
    out << Pattern("7.*.*.*");
    EXPECT_EQ(out.str(), "7.*.*.*");
}

TEST(VersionPatternTest, ReportsWhatIsWrongWithTheText)
{
    // Some rows fix which error wins or how text is read: "*.x.*.*" complains about 'x' because
    // all parts are parsed before the wildcard rules apply, "" counts as no parts rather than one,
    // and the blank in " *" is kept, so it is no wildcard.
    const std::pair<const char*, const char*> cases[] = {
        {"*.1.2.3", "First number can't be a wildcard"},
        {"*.*.*.*", "First number can't be a wildcard"},
        {"20.*.5.*", "Number '5' follows a wildcard"},
        {"20.*.*.007", "Number '7' follows a wildcard"},
        {"20.*", "Expected 4 numbers, got 2"},
        {"", "Expected 4 numbers, got 0"},
        {"20.x.*.*", "Unable to parse number: 'x'"},
        {"20.**.*.*", "Unable to parse number: '**'"},
        {"20. *.*.*", "Unable to parse number: ' *'"},
        {"*.x.*.*", "Unable to parse number: 'x'"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        const auto pattern = VersionPattern::FromString(std::string(text));
        ASSERT_TRUE(pattern.has_error());
        EXPECT_EQ(pattern.get_error(), error);
    }
}

TEST(VersionPatternTest, MatchAndCompareAgreeOnEveryVersion)
{
    struct Case {
        const char* pattern;
        FixedVersion version;
        int compare;  // 0 means the version matches
    };
    // The rows with 4294967295, the largest uint32_t, check that a wildcard accepts it in a
    // version and that it survives parsing as a given number.
    const Case cases[] = {
        {"20.1.*.*", {20, 1, 0, 0}, 0},
        {"20.1.*.*", {20, 1, 99, 7}, 0},
        {"20.1.*.*", {20, 2, 0, 0}, 1},
        {"20.1.*.*", {21, 1, 0, 0}, 1},
        {"20.1.*.*", {20, 0, 5, 5}, -1},
        {"20.1.*.*", {20, 1, 5, 5}, 0},
        {"20.1.*.*", {21, 0, 0, 0}, 1},
        {"20.1.*.*", {19, 9, 9, 9}, -1},
        {"20.1.2.3", {20, 1, 2, 3}, 0},
        {"20.1.2.3", {20, 1, 2, 4}, 1},
        {"20.1.2.3", {20, 1, 2, 2}, -1},
        {"20.*.*.*", {20, 4294967295u, 0, 0}, 0},
        {"4294967295.*.*.*", {4294967295u, 0, 0, 0}, 0},
    };
    TestSupport::AssertRecorder asserts;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.version.ToString());
        const VersionPattern pattern = Pattern(c.pattern);
        EXPECT_EQ(pattern.Compare(c.version), c.compare);
        // A version matches exactly when Compare returns 0, so one expected value serves both
        // methods.
        EXPECT_EQ(pattern.Matches(c.version), c.compare == 0);
    }
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(VersionPatternTest, LeadingWildcardIsAProgrammingError)
{
    TestSupport::AssertRecorder asserts;
    // FromString rejects a leading wildcard, so the constructor is used. Four places are given, so
    // construction itself adds no report, and the two expected below come from one call each.
    const VersionPattern pattern({std::nullopt, 1u, std::nullopt, std::nullopt});
    // The 1 in the second place agrees with the version, so only the leading wildcard can cause
    // the refusal.
    EXPECT_FALSE(pattern.Matches(FixedVersion(0, 1, 0, 0)));
    EXPECT_EQ(pattern.MajorDigit(), 0u);
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "numbers_.at(0).has_value()");
    EXPECT_EQ(asserts.Reports()[0].function, "Matches");
    EXPECT_EQ(asserts.Reports()[1].expression, "numbers_.at(0)");
    EXPECT_EQ(asserts.Reports()[1].function, "MajorDigit");

    asserts.Clear();
    // Two places are reported once, then filled up with wildcards, which leaves a usable pattern.
    const VersionPattern shortPattern({20u, 1u});
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "numbers_.size() == 4u");
    EXPECT_EQ(asserts.Reports()[0].function, "VersionPattern");
    EXPECT_EQ(shortPattern.ToString(), "20.1.*.*");
    EXPECT_TRUE(shortPattern.Matches(FixedVersion(20, 1, 5, 5)));
}

}  // namespace
}  // namespace Base
