/*
 * Pins the behaviour of the value type and of its dictionary and list containers. DictOf and
 * ListOf build the inputs and expected results from JSON text, so most tests change a container
 * and compare the whole of it afterwards. Where a misuse should be reported, an AssertRecorder is
 * created before the calls, and Reports flattens what it collected into one string, which checks
 * the number, order and origin of the reports at once. The tests share no state.
 */
#include "Utils/Base/QelValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "AssertRecorder.h"

namespace {

using Base::QelValue;
using Dict = QelValue::Dict;
using List = QelValue::List;
using Type = QelValue::Type;
using TestSupport::AssertRecorder;

// A pointer converts implicitly to bool, so without this guard a narrow literal could silently be
// stored as true.
static_assert(!std::is_constructible_v<QelValue, const char*>, "narrow text must not become a BOOL");
// Integers are stored as int; a wider type would have to be narrowed, so the caller must choose a
// conversion.
static_assert(!std::is_constructible_v<QelValue, long long>, "no 64-bit integers");
static_assert(!std::is_constructible_v<QelValue, unsigned>, "no unsigned integers");

// A dictionary from JSON written with single quotes.
Dict DictOf(std::wstring json)
{
    std::replace(json.begin(), json.end(), L'\'', L'"');
    auto parsed = Base::ParseJsonDict(json);
    EXPECT_TRUE(parsed.has_value()) << (parsed.has_error() ? parsed.get_error() : "");
    return parsed.has_value() ? parsed.get_value() : Dict();
}

List ListOf(const std::wstring& json)
{
    // ParseJsonDict accepts only a dictionary at the top, so the list is wrapped under a key and
    // taken out again.
    const Dict holder = DictOf(L"{'l':" + json + L"}");
    const List* list = holder.FindList(L"l");
    EXPECT_NE(list, nullptr);
    // Returns a copy, since the pointer refers into holder, which ends with this function.
    return list ? *list : List();
}

std::string Reports(const AssertRecorder& recorder)
{
    std::string text;
    for (const auto& report : recorder.Reports()) {
        // Ends each report with a semicolon, so two reports in a row remain distinguishable from
        // one.
        text += report.expression + " in " + report.function + ";";
    }
    return text;
}

// ---- value type ----

TEST(QelValueTest, ConstructionGivesTheKind)
{
    struct Case {
        QelValue value;
        Type type;
    };
    const Case cases[] = {
        {QelValue(), Type::NONE},
        {QelValue(Type::NONE), Type::NONE},
        {QelValue(Type::BOOL), Type::BOOL},
        {QelValue(Type::INT), Type::INT},
        {QelValue(Type::DOUBLE), Type::DOUBLE},
        {QelValue(Type::STRING), Type::STRING},
        {QelValue(Type::DICT), Type::DICT},
        {QelValue(Type::LIST), Type::LIST},
        {QelValue(true), Type::BOOL},
        {QelValue(5), Type::INT},
        {QelValue(2.5), Type::DOUBLE},
        {QelValue(L"x"), Type::STRING},
        {QelValue(std::wstring(L"x")), Type::STRING},
        {QelValue(Dict()), Type::DICT},
        {QelValue(List()), Type::LIST},
    };
    for (const Case& c : cases) {
        // Names the kind in a failure message, as the cases have no other label.
        SCOPED_TRACE(QelValue::GetTypeName(c.type));
        EXPECT_EQ(c.value.type(), c.type);
    }
    // A value made from a kind alone holds that kind's zero or empty content.
    EXPECT_EQ(QelValue(Type::BOOL), QelValue(false));
    EXPECT_EQ(QelValue(Type::INT), QelValue(0));
    EXPECT_EQ(QelValue(Type::DOUBLE), QelValue(0.0));
    EXPECT_EQ(QelValue(Type::STRING).GetWString(), L"");
    EXPECT_TRUE(QelValue(Type::DICT).GetDict().empty());
    EXPECT_EQ(QelValue(5).GetInt(), 5);

    AssertRecorder recorder;
    // A number that is no known kind gives a null value and one report, not a value with an
    // unusable kind.
    EXPECT_EQ(QelValue(static_cast<Type>(7)).type(), Type::NONE);
    EXPECT_EQ(Reports(recorder), "false in QelValue;");
}

TEST(QelValueTest, ReadsOfAnotherKindReportAndFallBack)
{
    AssertRecorder recorder;
    EXPECT_EQ(QelValue(-1).GetInt(), -1);
    // An INT may be read as a double without a report; the reverse, tested below, is reported and
    // gives 0.
    EXPECT_EQ(QelValue(-1).GetDouble(), -1.0);
    EXPECT_EQ(QelValue(2.5).GetDouble(), 2.5);
    EXPECT_EQ(Reports(recorder), "");

    // The read is wrapped in a function so that it runs inside the loop, after the recorder was
    // cleared, and not while the table is built.
    struct Case {
        std::function<bool()> fallbackHolds;
        std::string report;
    };
    const QelValue text(L"x");
    const QelValue real(2.5);
    // Not const, because the last two cases need the GetDict and GetList forms that allow changes.
    QelValue number(3);
    const Case cases[] = {
        {[&] { return real.GetInt() == 0; }, "is_int() in GetInt;"},
        {[&] { return text.GetDouble() == 0.0; }, "is_int() in GetDouble;"},
        {[&] { return !number.GetBool(); }, "is_bool() in GetBool;"},
        {[&] { return number.GetWString().empty(); }, "is_string() in GetWString;"},
        {[&] { return std::as_const(number).GetDict().empty(); }, "is_dict() in GetDict;"},
        {[&] { return std::as_const(number).GetList().empty(); }, "is_list() in GetList;"},
        {[&] {
             // Even a mismatched read gives something that can be written to, but the write must
             // not last: the next read is empty again and the number is still 3. Two reads make
             // two reports.
             number.GetDict().Set(L"k", 1);
             return number.GetDict().empty() && number == QelValue(3);
         },
            "is_dict() in GetDict;is_dict() in GetDict;"},
        {[&] {
             number.GetList().Append(1);
             return number.GetList().empty() && number == QelValue(3);
         },
            "is_list() in GetList;is_list() in GetList;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // Drops the reports of the previous case, so each comparison sees only its own.
        recorder.Clear();
        EXPECT_TRUE(c.fallbackHolds());
        EXPECT_EQ(Reports(recorder), c.report);
    }
}

TEST(QelValueTest, GetIfFormsNeverReport)
{
    AssertRecorder recorder;
    EXPECT_FALSE(QelValue(2.5).GetIfInt());
    // The kind decides, not the number: 2.0 is whole but still no INT.
    EXPECT_FALSE(QelValue(2.0).GetIfInt());
    // Widening from INT to double works here as it does in GetDouble.
    EXPECT_EQ(QelValue(3).GetIfDouble(), 3.0);
    EXPECT_FALSE(QelValue(L"x").GetIfDouble());
    EXPECT_FALSE(QelValue(1).GetIfBool());
    EXPECT_EQ(QelValue(true).GetIfBool(), true);
    EXPECT_EQ(QelValue(true).GetIfString(), nullptr);
    // The pointer refers into a temporary value, which lives until the end of this statement, long
    // enough for the comparison.
    EXPECT_EQ(*QelValue(L"x").GetIfString(), L"x");
    EXPECT_EQ(QelValue(List()).GetIfDict(), nullptr);
    EXPECT_EQ(QelValue(Dict()).GetIfList(), nullptr);
    EXPECT_NE(QelValue(Dict()).GetIfDict(), nullptr);
    EXPECT_EQ(Reports(recorder), "");
}

TEST(QelValueTest, EqualityIsByKindAndContent)
{
    EXPECT_NE(QelValue(1), QelValue(1.0));
    EXPECT_EQ(QelValue(), QelValue());
    EXPECT_NE(QelValue(Dict()), QelValue(List()));
    EXPECT_NE(QelValue(Dict()), QelValue());
    // Follows the floating point rule that NaN equals nothing, so a document holding one is not
    // equal to its own copy.
    EXPECT_NE(QelValue(NAN), QelValue(NAN));
    EXPECT_NE(QelValue(L"a"), QelValue(L"A"));
    EXPECT_EQ(QelValue(DictOf(L"{'a':[1,{'b':null}]}")), QelValue(DictOf(L"{'a':[1,{'b':null}]}")));
    // The two differ only in the innermost member, null against false, so equality has to descend
    // through the list.
    EXPECT_NE(QelValue(DictOf(L"{'a':[1,{'b':null}]}")), QelValue(DictOf(L"{'a':[1,{'b':false}]}")));
    EXPECT_NE(QelValue(DictOf(L"{'a':1}")), QelValue(DictOf(L"{'b':1}")));
}

TEST(QelValueTest, CopiesAreIndependentTrees)
{
    QelValue original(DictOf(L"{'d':{'x':1},'l':[1]}"));
    QelValue copy = original;
    // Changes nested containers rather than the top level, since a shallow copy would pass a test
    // of the top alone.
    copy.GetDict().FindDict(L"d")->Set(L"x", 2);
    copy.GetDict().FindList(L"l")->Append(2);
    EXPECT_EQ(original, QelValue(DictOf(L"{'d':{'x':1},'l':[1]}")));

    // Assignment replaces the kind as well as the content; nothing of the former dictionary can be
    // reached afterwards.
    copy = QelValue(L"now a string");
    EXPECT_TRUE(copy.is_string());
    EXPECT_EQ(copy.GetIfDict(), nullptr);
}

TEST(QelValueTest, TypeNames)
{
    EXPECT_STREQ(QelValue::GetTypeName(Type::DICT), "dictionary");
    EXPECT_STREQ(QelValue::GetTypeName(Type::NONE), "null");
    EXPECT_STREQ(QelValue::GetTypeName(Type::BOOL), "boolean");
    EXPECT_STREQ(QelValue::GetTypeName(Type::INT), "integer");
    EXPECT_STREQ(QelValue::GetTypeName(Type::DOUBLE), "double");
    EXPECT_STREQ(QelValue::GetTypeName(Type::STRING), "string");
    EXPECT_STREQ(QelValue::GetTypeName(Type::LIST), "list");

    AssertRecorder recorder;
    // The unknown number itself is the message of the report, which helps to find where the kind
    // came from.
    EXPECT_STREQ(QelValue::GetTypeName(static_cast<Type>(9)), "<UNKNOWN>");
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].message, L"9");
}

// ---- dictionaries ----

TEST(QelValueDictTest, SetReplacesAndKeysAreOrderedByCodeUnit)
{
    Dict dict;
    dict.Set(L"b", 1);
    dict.Set(L"B", 1);
    dict.Set(L"a", 1);
    QelValue* stored = dict.Set(L"A", 1);
    // Setting an existing key assigns to the same stored value, so a pointer obtained earlier
    // stays valid and shows the new content.
    EXPECT_EQ(dict.Set(L"A", L"new"), stored);
    EXPECT_EQ(*stored, QelValue(L"new"));
    std::wstring order;
    for (const auto& [key, value] : dict) {
        order += key;
    }
    // Capital letters have the lower code units, A and B being 65 and 66 against 97 and 98, so
    // they come before both small letters.
    EXPECT_EQ(order, L"ABab");
    EXPECT_EQ(dict.size(), 4u);

    // Storing a value over itself.
    dict.Set(L"d", DictOf(L"{'x':{'y':1}}"));
    // The argument lives inside the value that is being replaced. Set must have its own copy
    // before the old dictionary goes, or it would read freed memory.
    dict.Set(L"d", *dict.FindDict(L"d")->Find(L"x"));
    EXPECT_EQ(*dict.Find(L"d"), QelValue(DictOf(L"{'y':1}")));
}

TEST(QelValueDictTest, TypedLookups)
{
    const Dict dict = DictOf(L"{'real':3.0,'int':3,'text':'t','flag':true,'d':{},'l':[]}");
    // 3.0 is stored as a DOUBLE and is not offered as an INT, while the INT 3 below can be found
    // as a double.
    EXPECT_FALSE(dict.FindInt(L"real"));
    EXPECT_EQ(dict.FindDouble(L"int"), 3.0);
    EXPECT_EQ(dict.FindDouble(L"real"), 3.0);
    EXPECT_FALSE(dict.FindDouble(L"text"));
    EXPECT_FALSE(dict.FindBool(L"absent"));
    EXPECT_EQ(dict.FindBool(L"flag"), true);
    EXPECT_EQ(*dict.FindString(L"text"), L"t");
    EXPECT_EQ(dict.FindString(L"int"), nullptr);
    EXPECT_NE(dict.FindDict(L"d"), nullptr);
    EXPECT_EQ(dict.FindDict(L"l"), nullptr);
    EXPECT_NE(dict.FindList(L"l"), nullptr);
    EXPECT_EQ(dict.FindList(L"absent"), nullptr);
    EXPECT_TRUE(dict.contains(L"d"));
    // Keys are compared exactly, so a different case is a different key.
    EXPECT_FALSE(dict.contains(L"D"));
}

TEST(QelValueDictTest, RemoveExtractAndEnsure)
{
    Dict dict = DictOf(L"{'s':'x','d':{'k':1},'l':[1]}");
    EXPECT_FALSE(dict.Remove(L"absent"));
    EXPECT_FALSE(dict.Extract(L"absent"));
    // Extract moves the entry out: the caller receives the value, and the key is gone afterwards.
    EXPECT_EQ(dict.Extract(L"l"), QelValue(ListOf(L"[1]")));
    EXPECT_FALSE(dict.contains(L"l"));
    EXPECT_TRUE(dict.Remove(L"d"));

    // Text under the key does not block EnsureDict; it is replaced with an empty dictionary.
    EXPECT_TRUE(dict.EnsureDict(L"s")->empty());
    EXPECT_TRUE(dict.Find(L"s")->is_dict());
    dict.EnsureDict(L"s")->Set(L"kept", 1);
    // An existing dictionary is returned as it is, so the member set above is still there.
    EXPECT_EQ(dict.EnsureDict(L"s")->FindInt(L"kept"), 1);
    // The reverse holds too: asking for a list discards the dictionary and its member.
    EXPECT_TRUE(dict.EnsureList(L"s")->empty());
    EXPECT_TRUE(dict.Find(L"s")->is_list());
    // A missing key is created, so the result can be used without a null check here.
    dict.EnsureList(L"new")->Append(1);
    EXPECT_EQ(dict, DictOf(L"{'s':[],'new':[1]}"));
}

TEST(QelValueDictTest, KeyPathLookups)
{
    EXPECT_EQ(*DictOf(L"{'a':{'b':1}}").FindByPath({L"a", L"b"}), QelValue(1));
    // The walk ends with null when it meets something other than a dictionary before the last key,
    // just as for a missing key.
    EXPECT_EQ(DictOf(L"{'a':'x'}").FindByPath({L"a", L"b"}), nullptr);
    EXPECT_EQ(DictOf(L"{'a':{}}").FindByPath({L"a", L"b"}), nullptr);
    EXPECT_EQ(*DictOf(L"{'a':5}").FindByPath({L"a"}), QelValue(5));

    const Dict dict = DictOf(L"{'a':{'b':{'i':1,'r':1.5,'f':false,'s':'x','d':{},'l':[]}}}");
    EXPECT_EQ(dict.FindIntByPath({L"a", L"b", L"i"}), 1);
    // The typed forms follow the same rules as the lookups by single key: a DOUBLE is no INT, but
    // an INT is found as a double.
    EXPECT_FALSE(dict.FindIntByPath({L"a", L"b", L"r"}));
    EXPECT_EQ(dict.FindDoubleByPath({L"a", L"b", L"i"}), 1.0);
    EXPECT_EQ(dict.FindBoolByPath({L"a", L"b", L"f"}), false);
    EXPECT_EQ(*dict.FindStringByPath({L"a", L"b", L"s"}), L"x");
    EXPECT_NE(dict.FindDictByPath({L"a", L"b", L"d"}), nullptr);
    EXPECT_EQ(dict.FindDictByPath({L"a", L"b", L"l"}), nullptr);
    EXPECT_NE(dict.FindListByPath({L"a", L"b", L"l"}), nullptr);

    // A path may also be built at run time and passed as a vector.
    const std::vector<std::wstring> keys{L"a", L"b", L"s"};
    EXPECT_EQ(*dict.FindStringByPath(keys), L"x");
}

TEST(QelValueDictTest, SetByPathCreatesDictionariesButNeverOverwrites)
{
    Dict dict;
    QelValue* stored = dict.SetByPath({L"a", L"b"}, 1);
    EXPECT_EQ(dict, DictOf(L"{'a':{'b':1}}"));
    // The returned pointer is the stored value itself, not a copy of it.
    EXPECT_EQ(stored, dict.FindByPath({L"a", L"b"}));
    // The walk reuses the existing dictionary under a and creates only c, so b stays untouched.
    dict.SetByPath({L"a", L"c", L"d"}, L"x");
    EXPECT_EQ(dict, DictOf(L"{'a':{'b':1,'c':{'d':'x'}}}"));

    Dict blocked = DictOf(L"{'a':5}");
    // A number in the middle of the path is never replaced by a dictionary; null tells the caller
    // that nothing was stored.
    EXPECT_EQ(blocked.SetByPath({L"a", L"b"}, 1), nullptr);
    EXPECT_EQ(blocked, DictOf(L"{'a':5}"));
    Dict deeper = DictOf(L"{'a':{'b':[1]}}");
    // The obstacle may lie deeper: a is walked through, then the list under b stops the call with
    // the document unchanged.
    EXPECT_EQ(deeper.SetByPath({L"a", L"b", L"c"}, 1), nullptr);
    EXPECT_EQ(deeper, DictOf(L"{'a':{'b':[1]}}"));
}

TEST(QelValueDictTest, ExtractByPathPrunesEmptiedDictionaries)
{
    // An empty extracted means that the path leads to nothing, and then before and after are the
    // same document.
    struct Case {
        std::wstring before;
        std::vector<std::wstring> path;
        std::optional<QelValue> extracted;
        std::wstring after;
    };
    // In the first case taking c empties b, and removing b empties a, so both go and only z
    // remains. In the second d keeps b alive, which stops the pruning there. The last case shows
    // that a dictionary that was already empty is left alone when the path is not found.
    const Case cases[] = {
        {L"{'a':{'b':{'c':1}},'z':0}", {L"a", L"b", L"c"}, QelValue(1), L"{'z':0}"},
        {L"{'a':{'b':{'c':1,'d':2}}}", {L"a", L"b", L"c"}, QelValue(1), L"{'a':{'b':{'d':2}}}"},
        {L"{'a':{'x':1,'b':{'c':1}}}", {L"a", L"b", L"c"}, QelValue(1), L"{'a':{'x':1}}"},
        {L"{'a':1}", {L"a"}, QelValue(1), L"{}"},
        {L"{'a':{'b':{}}}", {L"a", L"b"}, QelValue(Dict()), L"{}"},
        {L"{'a':{'b':1}}", {L"a", L"c"}, std::nullopt, L"{'a':{'b':1}}"},
        {L"{'a':{'b':1}}", {L"a", L"b", L"c"}, std::nullopt, L"{'a':{'b':1}}"},
        {L"{'a':{}}", {L"x", L"y"}, std::nullopt, L"{'a':{}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.before));
        Dict dict = DictOf(c.before);
        EXPECT_EQ(dict.ExtractByPath(c.path), c.extracted);
        EXPECT_EQ(dict, DictOf(c.after));

        // Starts from a fresh copy because the first call changed the other one; RemoveByPath must
        // prune in the same way and only report success.
        Dict again = DictOf(c.before);
        EXPECT_EQ(again.RemoveByPath(c.path), c.extracted.has_value());
        EXPECT_EQ(again, DictOf(c.after));
    }
}

TEST(QelValueDictTest, EmptyKeyPathReportsAndChangesNothing)
{
    AssertRecorder recorder;
    Dict dict = DictOf(L"{'a':1}");
    const std::vector<std::wstring> none;
    // A path without keys names no entry, so each call reports it and returns its empty result.
    EXPECT_EQ(dict.FindByPath(none), nullptr);
    EXPECT_EQ(dict.SetByPath(none, 1), nullptr);
    EXPECT_FALSE(dict.ExtractByPath(none));
    EXPECT_EQ(dict, DictOf(L"{'a':1}"));
    EXPECT_EQ(Reports(recorder), "path.size() in FindByPath;path.size() in SetByPath;path.size() in ExtractByPath;");
}

TEST(QelValueDictTest, MergeIsDeepForDictionariesOnly)
{
    Dict dict = DictOf(L"{'a':{'x':1},'b':1,'c':[1],'n':1,'keep':true}");
    // Only a is a dictionary on both sides and is merged member by member. The number b gives way
    // to a dictionary, the list c is replaced rather than extended, and null overwrites n like any
    // other value.
    dict.Merge(DictOf(L"{'a':{'y':2},'b':{'z':3},'c':[2],'n':null}"));
    EXPECT_EQ(dict, DictOf(L"{'a':{'x':1,'y':2},'b':{'z':3},'c':[2],'n':null,'keep':true}"));

    Dict self = DictOf(L"{'a':{'x':1}}");
    // Source and target are the same object, so the merge must cope with reading what it is
    // changing.
    self.Merge(self);
    EXPECT_EQ(self, DictOf(L"{'a':{'x':1}}"));
}

TEST(QelValueDictTest, ChainingBuildsAPayload)
{
    // On a named dictionary Set returns a pointer to the stored value, but on a temporary it gives
    // the dictionary back, which is what allows this chain.
    const Dict payload = Dict()
                             .Set(L"action", L"launch")
                             .Set(L"count", 2)
                             .Set(L"flag", false)
                             .Set(L"ratio", 0.5)
                             .Set(L"name", std::wstring(L"n"))
                             .Set(L"args", List().Append(L"--x").Append(1))
                             .SetByPath({L"deep", L"er"}, Dict());
    EXPECT_EQ(payload,
        DictOf(L"{'action':'launch','count':2,'flag':false,'ratio':0.5,'name':'n','args':['--x',1],'deep':{'er':{}}}"));
}

// ---- lists ----

TEST(QelValueListTest, AccessOutsideTheListReportsAndThrows)
{
    List list = ListOf(L"[1,2]");
    EXPECT_EQ(list.front(), QelValue(1));
    EXPECT_EQ(list.back(), QelValue(2));
    // The index operator of a list that is not const gives the element itself, so assigning
    // changes the list, even to another kind.
    list[1] = QelValue(L"x");
    EXPECT_EQ(std::as_const(list)[1], QelValue(L"x"));

    AssertRecorder recorder;
    // With two elements index 2 is the first one outside. The access is reported and then throws,
    // as there is no element to return.
    EXPECT_THROW(list[2], std::out_of_range);
    try {
        std::as_const(list)[5];
    } catch (const std::out_of_range& error) {
        // The text of the exception is pinned too, not only its type.
        EXPECT_STREQ(error.what(), "vector");
    }
    List empty;
    EXPECT_THROW(empty.front(), std::out_of_range);
    EXPECT_THROW(std::as_const(empty).back(), std::out_of_range);
    // Four failed calls leave four reports in call order; front and back test for emptiness
    // instead of an index.
    EXPECT_EQ(Reports(recorder),
        "index < size() in operator[];index < size() in operator[];!storage_.empty() in front;"
        "!storage_.empty() in back;");
}

TEST(QelValueListTest, EraseForms)
{
    List list = ListOf(L"[1,'1',1.0,1]");
    // Both integers go, while the text '1' and the double 1.0 stay because they are of other
    // kinds.
    EXPECT_EQ(list.EraseValue(QelValue(1)), 2u);
    EXPECT_EQ(list, ListOf(L"['1',1.0]"));
    // The argument refers to an element of the same list, so the value must survive while the
    // elements are being moved and removed.
    EXPECT_EQ(list.EraseValue(list.front()), 1u);
    EXPECT_EQ(list, ListOf(L"[1.0]"));

    List numbers = ListOf(L"[0,1,2,3]");
    // The result points at the element that followed the erased one, so a caller can go on from
    // there.
    auto at = numbers.erase(numbers.begin() + 1);
    EXPECT_EQ(*at, QelValue(2));
    // An empty range erases nothing and returns its own position. The iterators come from the
    // const view, which erase must accept as well.
    at = numbers.erase(std::as_const(numbers).begin() + 1, std::as_const(numbers).begin() + 1);
    EXPECT_EQ(*at, QelValue(2));
    EXPECT_EQ(numbers, ListOf(L"[0,2,3]"));
    // The end of the range is not erased, so two elements go and the result points at 3.
    at = numbers.erase(numbers.begin(), numbers.begin() + 2);
    EXPECT_EQ(*at, QelValue(3));
    EXPECT_EQ(numbers, ListOf(L"[3]"));

    const List ordered = ListOf(L"[1,2,3]");
    std::vector<int> reversed;
    // Collects the numbers from the back to the front to show that reverse iteration works on a
    // const list.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        reversed.push_back(it->GetInt());
    }
    EXPECT_EQ(reversed, (std::vector<int>{3, 2, 1}));
}

}  // namespace
