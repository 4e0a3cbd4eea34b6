/*
 * Tests the collector together with the real skeleton supplier. An AssertRecorder gathers the
 * assertion reports, and the tests compare both the extracted dictionaries and the expressions
 * reported. Filling keys of the skeleton must report nothing, while paths outside it, unknown
 * event names and a missing supplier must each give the expected reports.
 */
#include "Analytics/AnalyticsCollectorImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Analytics/EmptyEventSupplierImpl.h"
#include "AssertRecorder.h"

namespace Analytics {
namespace {

using Base::QelValue;

// The keys are present with null values rather than absent, which is what lets SetValue find them
// without a report.
QelValue::Dict Nulls(std::initializer_list<const wchar_t*> keys)
{
    QelValue::Dict dict;
    for (const wchar_t* key : keys) {
        dict.Set(key, QelValue());
    }
    return dict;
}

// Written out by hand rather than taken from the supplier, so a change to the qelControls skeleton
// has to be made here too.
QelValue::Dict QelControlsSkeleton()
{
    return QelValue::Dict()
        .Set(L"results", Nulls({L"autoupdate", L"dosParsing", L"findHighestMatching", L"highestMatchingToOwn"}))
        .Set(L"settings", Nulls({L"betaChannel", L"dos"}))
        .Set(L"versions", Nulls({L"highestMatching"}));
}

// Keeps the order of the reports, so comparing the result checks their number and sequence as well
// as their text.
std::vector<std::string> Expressions(const TestSupport::AssertRecorder& asserts)
{
    std::vector<std::string> expressions;
    for (const auto& report : asserts.Reports()) {
        expressions.push_back(report.expression);
    }
    return expressions;
}

class AnalyticsCollectorImplTest : public ::testing::Test {
protected:
    // Declared before the collector so that it already exists when the collector is constructed
    // and is destroyed after it.
    TestSupport::AssertRecorder m_asserts;
    AnalyticsCollectorImpl m_collector{std::make_unique<EmptyEventSupplierImpl>()};
};

TEST_F(AnalyticsCollectorImplTest, FillsTheSkeletonAndForgetsTheEventWhenExtracted)
{
    // Only settings/dos changes; the other keys of the skeleton are expected back as null.
    m_collector.SetValue(L"runtimeControls", {L"settings", L"dos"}, true);
    EXPECT_EQ(m_collector.ExtractEvent(L"runtimeControls"),
        QelValue::Dict()
            .Set(L"origin", QelValue())
            .Set(L"results", Nulls({L"verification"}))
            .Set(L"settings", QelValue::Dict().Set(L"dos", true)));
    EXPECT_EQ(m_collector.ExtractEvent(L"runtimeControls"), std::nullopt);

    m_collector.SetValue(L"qelControls", {L"results", L"autoupdate"}, 0);
    QelValue::Dict expected = QelControlsSkeleton();
    expected.SetByPath({L"results", L"autoupdate"}, 0);
    EXPECT_EQ(m_collector.ExtractEvent(L"qelControls"), expected);

    // After an extraction the event starts again from its skeleton.
    m_collector.SetValue(L"qelControls", {L"versions", L"highestMatching"}, std::string("1.2.3.4 \xc3\xa9"));
    // Text is stored first and then replaced by null, so the untouched skeleton value expected for
    // dos shows that the overload without a value overwrites.
    m_collector.SetValue(L"qelControls", {L"settings", L"dos"}, QelValue(L"x"));
    m_collector.SetValue(L"qelControls", {L"settings", L"dos"});
    expected = QelControlsSkeleton();
    // The UTF-8 bytes c3 a9 passed in above come back as the single character U+00E9.
    expected.SetByPath({L"versions", L"highestMatching"}, L"1.2.3.4 \u00e9");
    EXPECT_EQ(m_collector.ExtractEvent(L"qelControls"), expected);
    EXPECT_TRUE(m_asserts.Reports().empty());
}

TEST_F(AnalyticsCollectorImplTest, PathsOutsideTheSkeletonAreReported)
{
    struct Case {
        std::vector<std::wstring> path;
        std::string expression;
        // Whether the value is in the event despite the report.
        bool stored;
    };
    // In the first case the lookup of the outer key fails. In the second, origin is found but
    // holds null, so the type check fails instead. The last two reach the final key, which is
    // reported and still added, at the inner level and at the top level.
    const Case cases[] = {
        {{L"missing", L"dos"}, "subvalue", false},
        {{L"origin", L"dos"}, "subvalue->is_dict()", false},
        {{L"settings", L"missing"}, "current->Find(last_token)", true},
        {{L"missing"}, "current->Find(last_token)", true},
    };
    for (const Case& c : cases) {
        m_asserts.Clear();
        m_collector.SetValue(L"runtimeControls", c.path, 7);
        EXPECT_EQ(Expressions(m_asserts), std::vector<std::string>{c.expression}) << c.expression;
        // Extracting in each round gives the next case a fresh skeleton. The event exists even
        // where nothing was stored, because it is made before the path is walked.
        const std::optional<QelValue::Dict> event = m_collector.ExtractEvent(L"runtimeControls");
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->FindIntByPath(c.path) == 7, c.stored) << c.expression;
    }

    m_asserts.Clear();
    m_collector.SetValue(L"runtimeControls", std::vector<std::wstring>(), 7);
    EXPECT_EQ(Expressions(m_asserts), std::vector<std::string>{"!path.empty()"});
    // The empty path is turned away before any event is made, unlike the cases above.
    EXPECT_EQ(m_collector.ExtractEvent(L"runtimeControls"), std::nullopt);
}

TEST_F(AnalyticsCollectorImplTest, UnknownEventNamesGetAnEmptySkeleton)
{
    EmptyEventSupplierImpl supplier;
    // Differs from the known name qelControls only in case, so names are matched exactly.
    EXPECT_TRUE(supplier.MakeEmptyEventDict(L"QELCONTROLS").empty());
    ASSERT_EQ(m_asserts.Reports().size(), 1u);
    EXPECT_EQ(m_asserts.Reports()[0].message, L"Unknown event name QELCONTROLS");
    EXPECT_EQ(m_asserts.Reports()[0].expression, "false");

    m_asserts.Clear();
    m_collector.SetValue(L"other", {L"a"}, 1);
    // The supplier reports the unknown name first, while the event is being made; the missing key
    // is reported afterwards, when the path is followed in the empty dictionary.
    EXPECT_EQ(Expressions(m_asserts), (std::vector<std::string>{"false", "current->Find(last_token)"}));
    EXPECT_EQ(m_collector.ExtractEvent(L"other"), QelValue::Dict().Set(L"a", 1));
}

TEST(AnalyticsCollectorImplWithoutSupplierTest, ReportsTheMissingSupplierAndStartsEventsEmpty)
{
    TestSupport::AssertRecorder asserts;
    AnalyticsCollectorImpl collector(nullptr);
    EXPECT_EQ(Expressions(asserts), std::vector<std::string>{"empty_event_supplier_"});
    asserts.Clear();
    collector.SetValue(L"qelControls", {L"results", L"autoupdate"}, 1);
    // No report about the event name here, as there is no supplier to make one; the walk stops at
    // results, which the empty dictionary lacks.
    EXPECT_EQ(Expressions(asserts), std::vector<std::string>{"subvalue"});
    // An empty event rather than none: the failed call still created it.
    EXPECT_EQ(collector.ExtractEvent(L"qelControls"), QelValue::Dict());
}

}  // namespace
}  // namespace Analytics
