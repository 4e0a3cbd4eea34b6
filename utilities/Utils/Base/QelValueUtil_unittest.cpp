/*
 * Checks the value utilities with small documents written as JSON text. Doc turns such text into a
 * value, so that a case can state both inputs and the expected difference in readable form. The
 * null test uses an AssertRecorder to observe the reported assertions, and the recent value tests
 * compare the stored list with one built by Strings.
 */
#include "Utils/Base/QelValueUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AssertRecorder.h"

namespace {

using Base::DifferenceBetween;
using Base::QelValue;
using Dict = QelValue::Dict;
using List = QelValue::List;

// A document from JSON written with single quotes.
QelValue Doc(std::wstring json)
{
    // Every single quote becomes a double quote, so the test texts cannot contain an apostrophe as
    // data.
    std::replace(json.begin(), json.end(), L'\'', L'"');
    auto parsed = Base::ParseJson(json);
    EXPECT_TRUE(parsed.has_value()) << (parsed.has_error() ? parsed.get_error() : "");
    return parsed.has_value() ? parsed.get_value() : QelValue();
}

TEST(QelValueUtilTest, DictionaryDifference)
{
    // The difference is what remains of a after comparing with b, so swapping the first two texts
    // can change the expected result.
    struct Case {
        std::wstring a;
        std::wstring b;
        std::wstring difference;
    };
    const Case cases[] = {
        {L"{}", L"{}", L"{}"},
        {L"{}", L"{'x':1}", L"{}"},
        {L"{'x':1}", L"{}", L"{'x':1}"},
        {L"{'x':1}", L"{'x':1}", L"{}"},
        {L"{'x':1}", L"{'x':2}", L"{'x':1}"},
        {L"{'x':1}", L"{'x':1.0}", L"{'x':1}"},
        {L"{'x':1.0}", L"{'x':1}", L"{}"},
        {L"{'x':1.5}", L"{'x':1.5}", L"{}"},
        {L"{'x':1.5}", L"{'x':'1.5'}", L"{'x':1.5}"},
        {L"{'x':true}", L"{'x':true}", L"{}"},
        {L"{'x':true}", L"{'x':1}", L"{'x':true}"},
        {L"{'s':'A'}", L"{'s':'a'}", L"{'s':'A'}"},
        {L"{'s':'a'}", L"{'s':'a','t':'b'}", L"{}"},
        {L"{'d':{'p':true,'q':1}}", L"{'d':{'p':true}}", L"{'d':{'p':true,'q':1}}"},
        {L"{'d':{'p':true}}", L"{'d':{'p':true,'q':1}}", L"{}"},
        {L"{'d':{}}", L"{'d':[]}", L"{'d':{}}"},
        {L"{'l':['x','y']}", L"{'l':['y','x','z']}", L"{}"},
        {L"{'l':['x','y']}", L"{'l':['x']}", L"{'l':['x','y']}"},
        {L"{'l':[]}", L"{'l':{}}", L"{'l':[]}"},
        {L"{'a':1,'b':2}", L"{'a':1,'b':3}", L"{'b':2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " - " + testing::PrintToString(c.b));
        EXPECT_EQ(DifferenceBetween(Doc(c.a).GetDict(), Doc(c.b).GetDict()), Doc(c.difference).GetDict());
    }
}

TEST(QelValueUtilTest, ListDifferenceKeepsOrderAndDuplicates)
{
    EXPECT_EQ(DifferenceBetween(Doc(L"['a','a','b']").GetList(), Doc(L"['b']").GetList()), Doc(L"['a','a']").GetList());
    // The integer 1 remains because only 1.0 is in the second list, while the equal dictionary is
    // found there.
    EXPECT_EQ(
        DifferenceBetween(Doc(L"[1,1.0,{'k':1}]").GetList(), Doc(L"[1.0,{'k':1}]").GetList()), Doc(L"[1]").GetList());
    EXPECT_TRUE(DifferenceBetween(List(), Doc(L"[1]").GetList()).empty());
}

TEST(QelValueUtilTest, NullEntryReportsAndDiffersUnlessNullToo)
{
    // Has to exist before the calls below so that it collects their reports.
    TestSupport::AssertRecorder recorder;
    EXPECT_TRUE(DifferenceBetween(Doc(L"{'n':null}").GetDict(), Doc(L"{'n':null}").GetDict()).empty());
    EXPECT_EQ(DifferenceBetween(Doc(L"{'n':null}").GetDict(), Doc(L"{'n':0}").GetDict()), Doc(L"{'n':null}").GetDict());
    // Each call reports once, even the first one, whose difference is empty. The check is fatal
    // because the next lines index into the reports.
    ASSERT_EQ(recorder.Reports().size(), 2u);
    EXPECT_EQ(recorder.Reports()[0].expression, "false");
    EXPECT_EQ(recorder.Reports()[0].function, "DifferenceBetween");
}

QelValue::List Strings(std::initializer_list<const wchar_t*> texts)
{
    QelValue::List list;
    for (const wchar_t* text : texts) {
        list.Append(text);
    }
    return list;
}

TEST(RecentValuesTest, AddRecentValueKeepsTenDistinctValuesNewestLast)
{
    QelValue::Dict dict;
    // Starts with a duplicate to show that both old copies of a are removed before the new one is
    // appended.
    dict.Set(L"k", Strings({L"a", L"b", L"a"}));
    AddRecentValue(dict, L"k", L"a");
    EXPECT_EQ(*dict.FindList(L"k"), Strings({L"b", L"a"}));

    dict.Set(L"k", Strings({L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}));
    // The eleventh value pushes out "0", the oldest entry at the front.
    AddRecentValue(dict, L"k", L"10");
    EXPECT_EQ(*dict.FindList(L"k"), Strings({L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10"}));

    // FindList gives null for text, so the function starts from an empty list and overwrites the
    // text.
    dict.Set(L"k", L"not a list");
    AddRecentValue(dict, L"k", L"x");
    EXPECT_EQ(*dict.FindList(L"k"), Strings({L"x"}));
}

TEST(RecentValuesTest, DictionaryCopiesAndRemoval)
{
    QelValue::Dict dict;
    dict.Set(L"a", 1);
    EXPECT_TRUE(CopyDictOrEmpty(nullptr).empty());
    EXPECT_EQ(CopyDictOrEmpty(&dict), dict);
    EXPECT_EQ(CopyDict(dict), dict);
    // Removing an absent key returns false and must leave the size unchanged.
    EXPECT_FALSE(RemoveDictKey(dict, L"b"));
    EXPECT_EQ(dict.size(), 1u);
    EXPECT_TRUE(RemoveDictKey(dict, L"a"));
    EXPECT_TRUE(dict.empty());
}

}  // namespace
