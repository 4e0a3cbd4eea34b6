/*
 * Checks how Version parses text, prints itself and compares. Accepted texts, rejected texts and
 * ordered pairs stand in tables, and SCOPED_TRACE names the row that failed. The comparison tests
 * create an AssertRecorder before they compare: valid pairs must leave it empty, while an invalid
 * side must leave records in a fixed order.
 */
#include "Utils/Application/Version.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "AssertRecorder.h"

namespace {

struct ParseCase {
    const wchar_t* text;
    const wchar_t* full;  // ToString(); empty when the text is not a version
    const wchar_t* given;  // ToGivenPartsString()
};

TEST(VersionTest, ParsesOneToFourPartsWithAnySingleSeparator)
{
    // White space after a separator goes with the next number, so the comma is the one separator
    // in "1, 2". Numbers are signed decimals: "+7.08" gives 7 and 8, and two zeros fill up the
    // full form. 2147483647 is the largest value a part can hold.
    const ParseCase cases[] = {
        {L"1", L"1.0.0.0", L"1"},
        {L"1.2", L"1.2.0.0", L"1.2"},
        {L"  4.2.1 \t", L"4.2.1.0", L"4.2.1"},
        {L"1.2.3.4", L"1.2.3.4", L"1.2.3.4"},
        {L"1, 2, 3, 4", L"1.2.3.4", L"1.2.3.4"},
        {L"1. 2", L"1.2.0.0", L"1.2"},
        {L"1 2 3 4", L"1.2.3.4", L"1.2.3.4"},
        {L"-1.0.0.0", L"-1.0.0.0", L"-1.0.0.0"},
        {L"+7.08", L"7.8.0.0", L"7.8"},
        {L"2147483647.0.0.0", L"2147483647.0.0.0", L"2147483647.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Version version(c.text);
        EXPECT_TRUE(version.IsValid());
        EXPECT_FALSE(version.IsInvalid());
        EXPECT_EQ(version.GetParts().size(), 4u);
        EXPECT_EQ(version.ToString(), c.full);
        EXPECT_EQ(version.ToGivenPartsString(), c.given);
    }
}

TEST(VersionTest, RejectsTextThatIsNotAVersion)
{
    // "1 .2" fails because the space already is the one separator and ".2" is not a number.
    // 2147483648 and -2147483649 lie just outside the signed 32-bit range at either end, the
    // latter in a second part.
    const wchar_t* const cases[] = {L"", L"   ", L".", L"1.2.3.4.5", L"1.2.", L"1..2", L"1.2a", L"a1.2", L"1 .2",
        L"2147483648", L"1.-2147483649", L"1.2.3.4 x"};
    for (const wchar_t* text : cases) {
        SCOPED_TRACE(text);
        const Version version(text);
        EXPECT_FALSE(version.IsValid());
        EXPECT_TRUE(version.IsInvalid());
        EXPECT_EQ(version.ToString(), L"");
        EXPECT_EQ(version.ToThreePartString(), L"");
        EXPECT_EQ(version.ToGivenPartsString(), L"");
    }
    EXPECT_FALSE(Version().IsValid());
    EXPECT_TRUE(Version().GetParts().empty());
}

TEST(VersionTest, TextForms)
{
    const Version version(20, 1, 3, -4);
    EXPECT_EQ(version.ToString(), L"20.1.3.-4");
    EXPECT_EQ(version.ToThreePartString(), L"20.1.3");
    EXPECT_EQ(version.ToGivenPartsString(), L"20.1.3.-4");
    EXPECT_EQ(version.GetParts(), (std::vector<int>{20, 1, 3, -4}));

    std::wostringstream wide;
    wide << Version(L"1.2");
    EXPECT_EQ(wide.str(), L"1.2.0.0");
    std::ostringstream narrow;
    // An invalid version streams as nothing, so the text ends at the bar.
    narrow << Version(L"3") << '|' << Version(L"x");
    EXPECT_EQ(narrow.str(), "3.0.0.0|");

    const Version copy = Version(L"5.6");
    EXPECT_EQ(copy.ToGivenPartsString(), L"5.6");
}

TEST(VersionTest, ComparesPartsAsNumbers)
{
    // As text, "10" would sort below "9". In the last row the third part decides, 4 against 3, so
    // the larger fourth part 99 does not count.
    const std::tuple<const wchar_t*, const wchar_t*, int> cases[] = {
        {L"1.2", L"1.2.0.0", 0},
        {L"10.0.0.0", L"9.9.9.9", 1},
        {L"-1.0.0.0", L"0.0.0.0", -1},
        {L"1.2.3.4", L"1.2.3.5", -1},
        {L"1.2.4", L"1.2.3.99", 1},
    };
    TestSupport::AssertRecorder asserts;
    for (const auto& [left, right, expected] : cases) {
        SCOPED_TRACE(std::wstring(left) + L" vs " + right);
        const Version a(left);
        const Version b(right);
        EXPECT_EQ(a.Compare(b), expected);
        EXPECT_EQ(b.Compare(a), -expected);
        EXPECT_EQ(a == b, expected == 0);
        EXPECT_EQ(a != b, expected != 0);
        EXPECT_EQ(a < b, expected < 0);
        EXPECT_EQ(a <= b, expected <= 0);
        EXPECT_EQ(a > b, expected > 0);
        EXPECT_EQ(a >= b, expected >= 0);
    }
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(VersionTest, EveryComparisonWithAnInvalidVersionIsFalseAndReported)
{
    const Version valid(L"1.0");
    const Version invalid(L"x");
    TestSupport::AssertRecorder asserts;

    EXPECT_EQ(invalid.Compare(valid), -2);
    EXPECT_EQ(valid.Compare(invalid), -2);
    ASSERT_EQ(asserts.Reports().size(), 2u);
    // Compare's expression text ends in "== true" and that of the operators does not, which tells
    // the two sources apart below.
    EXPECT_EQ(asserts.Reports()[0].expression, "IsValid() == true");
    EXPECT_EQ(asserts.Reports()[0].function, "Compare");
    EXPECT_EQ(asserts.Reports()[1].expression, "other.IsValid() == true");

    using Operator = std::function<bool(const Version&, const Version&)>;
    const std::pair<const char*, Operator> operators[] = {
        {"operator==", std::equal_to<Version>()},
        {"operator!=", std::not_equal_to<Version>()},
        {"operator<", std::less<Version>()},
        {"operator<=", std::less_equal<Version>()},
        {"operator>", std::greater<Version>()},
        {"operator>=", std::greater_equal<Version>()},
    };
    for (const auto& [name, op] : operators) {
        SCOPED_TRACE(name);
        // Empties the recorder so that the indexes below start at this operator's first record.
        asserts.Clear();
        EXPECT_FALSE(op(invalid, valid));
        EXPECT_FALSE(op(valid, invalid));
        // With both sides invalid, the operator and Compare each report both sides, four records;
        // the two calls above give two each, so eight in all.
        EXPECT_FALSE(op(invalid, invalid));
        // Own assertion first, then the one of Compare.
        ASSERT_EQ(asserts.Reports().size(), 8u);
        EXPECT_EQ(asserts.Reports()[0].expression, "IsValid()");
        EXPECT_EQ(asserts.Reports()[0].function, name);
        EXPECT_EQ(asserts.Reports()[1].function, "Compare");
        EXPECT_EQ(asserts.Reports()[2].expression, "other.IsValid()");
        EXPECT_EQ(asserts.Reports()[2].function, name);
        EXPECT_EQ(asserts.Reports()[3].expression, "other.IsValid() == true");
    }
}

}  // namespace
