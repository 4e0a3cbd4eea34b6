/*
 * Pins down which documents ValueDictStencil and ValueListStencil accept, which error text a
 * misfit gives, and which assertions misuse raises. Documents are written as JSON with single
 * quotes; DictOf turns them into dictionaries, and Check binds one to a copy of a stencil and
 * reduces the outcome to its error text. AssertRecorder collects assertion reports while the test
 * runs on, and Reports joins them into one string, so a single comparison covers the failed
 * expressions, their functions and their order. Correct use must leave that string empty.
 */
#include "Utils/Base/ValueStencil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AssertRecorder.h"

namespace {

using Base::QelValue;
using Base::ValueDictStencil;
using Base::ValueListStencil;
using Options = ValueDictStencil::Options;
using Type = QelValue::Type;
using Dict = QelValue::Dict;
using TestSupport::AssertRecorder;

Dict DictOf(std::wstring json)
{
    // Single quotes spare the tests from escaping double ones. Every apostrophe is replaced, so a
    // test string cannot contain one.
    std::replace(json.begin(), json.end(), L'\'', L'"');
    auto parsed = Base::ParseJsonDict(json);
    EXPECT_TRUE(parsed.has_value()) << (parsed.has_error() ? parsed.get_error() : "");
    // After a parse failure the test is already marked as failed, and an empty dictionary lets it
    // run on without reading a missing value.
    return parsed.has_value() ? parsed.get_value() : Dict();
}

// "" for success, else the error text.
std::string Check(ValueDictStencil stencil, const std::wstring& json)
{
    // The stencil parameter is a copy because For binds a document and reports an assertion on a
    // second binding; this way one declared stencil serves many table rows.
    const auto result = stencil.For(DictOf(json)).Validate();
    return result.has_error() ? result.get_error() : "";
}

std::string Reports(const AssertRecorder& recorder)
{
    std::string text;
    for (const auto& report : recorder.Reports()) {
        // The trailing semicolon separates reports, so two failures read "a in F;b in G;" and no
        // failure gives "".
        text += report.expression + " in " + report.function + ";";
    }
    return text;
}

TEST(ValueStencilTest, OptionsChain)
{
    const Options options = Options().MustExist().CanBeNull();
    EXPECT_TRUE(options.must_exist);
    EXPECT_TRUE(options.can_be_null);
    // The later call wins: a flag that was set earlier in the chain is switched off again.
    EXPECT_FALSE(Options().MustExist().MayBeMissing().must_exist);
    EXPECT_FALSE(Options().CanBeNull().CannotBeNull().can_be_null);
}

TEST(ValueStencilTest, DictionaryValidation)
{
    const ValueDictStencil title = ValueDictStencil().RequireString(L"title", Options().MustExist());
    const ValueDictStencil nullableTitle =
        ValueDictStencil().RequireString(L"title", Options().MustExist().CanBeNull());
    // A missing optional field is fine, but a present one needs the exact type: 1.0 is a double
    // and not an integer, 1 does not pass as a double, and null fails unless CanBeNull was given.
    const ValueDictStencil optional = ValueDictStencil()
                                          .RequireInt(L"count", Options().MayBeMissing())
                                          .RequireBool(L"flag", Options())
                                          .Require(L"ratio", Options(), Type::DOUBLE);
    // Declared as b, then a, yet the error for {} names 'a', which shows that key order decides
    // and not declaration order.
    const ValueDictStencil bothFail =
        ValueDictStencil().RequireInt(L"b", Options().MustExist()).RequireInt(L"a", Options().MustExist());
    // The size counts undeclared keys too: {'a':1,'b':2} has size 2 and fails, while {'b':2}
    // passes the size check and then fails for the missing 'a'.
    ValueDictStencil sized;
    sized.RequireSize(1).RequireInt(L"a", Options().MustExist());
    const ValueDictStencil app = ValueDictStencil().RequireDict(
        L"app", Options().MustExist(), ValueDictStencil().RequireString(L"id", Options().MustExist()));
    const ValueDictStencil outer = ValueDictStencil().RequireDict(L"outer", Options(),
        ValueDictStencil().RequireDict(
            L"inner", Options(), ValueDictStencil().RequireBool(L"key", Options().MustExist())));
    // The nested dictionary has one entry against a size of 5 and is still accepted: the size
    // counts for the stencil on which Validate is called, not for one nested in it.
    const ValueDictStencil nestedSize =
        ValueDictStencil().RequireDict(L"d", Options(), ValueDictStencil().RequireSize(5).RequireInt(L"x", Options()));
    // Element errors give a zero-based index and no field path: ['a',3] yields "Element #1"
    // without mentioning 'names'.
    const ValueDictStencil names = ValueDictStencil().RequireArray(
        L"names", Options().MustExist(), ValueListStencil().RequireElementsType(Type::STRING));

    struct Case {
        // A reference avoids copying each stencil into the table. The unnamed stencils in the
        // first rows stay alive as long as the array, because brace initialization of an aggregate
        // extends the life of a temporary bound to a reference member.
        const ValueDictStencil& stencil;
        std::wstring json;
        std::string error;
    };
    const Case cases[] = {
        {ValueDictStencil(), L"{}", ""},
        {ValueDictStencil(), L"{'any':[1,{}]}", ""},
        {title, L"{'title':'t','other':5}", ""},
        {title, L"{}", "Required field 'title' missing"},
        {title, L"{'title':5}", "Type mismatch for field 'title': Expected 'string', got 'integer'"},
        {title, L"{'title':null}", "Type mismatch for field 'title': Expected 'string', got 'null'"},
        {nullableTitle, L"{'title':null}", ""},
        {nullableTitle, L"{}", "Required field 'title' missing"},
        {optional, L"{}", ""},
        {optional, L"{'count':1,'flag':true,'ratio':0.5}", ""},
        {optional, L"{'count':1.0}", "Type mismatch for field 'count': Expected 'integer', got 'double'"},
        {optional, L"{'flag':null}", "Type mismatch for field 'flag': Expected 'boolean', got 'null'"},
        {optional, L"{'ratio':1}", "Type mismatch for field 'ratio': Expected 'double', got 'integer'"},
        {bothFail, L"{}", "Required field 'a' missing"},
        {sized, L"{'a':1,'b':2}", "Invalid size: 2"},
        {sized, L"{'b':2}", "Required field 'a' missing"},
        {app, L"{'app':{}}", "Required field 'app.id' missing"},
        {app, L"{'app':[]}", "Type mismatch for field 'app': Expected 'dictionary', got 'list'"},
        {outer, L"{'outer':{'inner':{}}}", "Required field 'outer.inner.key' missing"},
        {outer, L"{'outer':{'inner':{'key':'x'}}}",
            "Type mismatch for field 'outer.inner.key': Expected 'boolean', got 'string'"},
        {nestedSize, L"{'d':{'x':1}}", ""},
        {names, L"{'names':[]}", ""},
        {names, L"{'names':['a','b']}", ""},
        {names, L"{'names':['a',3]}", "Element #1 has invalid type: 'integer'"},
        {names, L"{'names':[null]}", "Element #0 has invalid type: 'null'"},
        {names, L"{'names':'a'}", "Type mismatch for field 'names': Expected 'list', got 'string'"},
    };
    // Created after the stencils are declared, so it covers the validation runs: a document that
    // does not fit must give an error text and no assertion.
    AssertRecorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.json));
        EXPECT_EQ(Check(c.stencil, c.json), c.error);
    }
    EXPECT_EQ(Reports(recorder), "");
}

TEST(ValueStencilTest, ListValidationLooksOnlyAtTopLevelElements)
{
    ValueListStencil any;
    EXPECT_FALSE(any.For(QelValue::List().Append(1).Append(L"x")).Validate().has_error());
    ValueListStencil dicts;
    // FindList points into a temporary dictionary that dies at the end of this statement. The
    // stencil stores its own list, so the checks below can still read it. The number inside 'deep'
    // does not matter, since only the two outer elements must be dictionaries.
    dicts.RequireElementsType(Type::DICT).For(*DictOf(L"{'l':[{'deep':[1]},{}]}").FindList(L"l"));
    EXPECT_FALSE(dicts.Validate().has_error());
    // Has compares by value: the empty dictionary equals the second element.
    EXPECT_TRUE(dicts.Has(QelValue(Dict())));
    EXPECT_FALSE(dicts.Has(QelValue(1)));
    EXPECT_EQ(dicts.raw().size(), 2u);
}

TEST(ValueStencilTest, AccessorsReadValidatedFields)
{
    ValueDictStencil stencil;
    stencil.RequireString(L"name", Options().MustExist())
        .RequireInt(L"port", Options().MustExist())
        .RequireBool(L"on", Options().MustExist())
        .RequireArray(L"tags", Options().MustExist(), ValueListStencil().RequireElementsType(Type::STRING))
        .RequireDict(L"app", Options().MustExist(), ValueDictStencil().RequireString(L"id", Options().MustExist()))
        .For(DictOf(L"{'name':'n','port':80,'on':true,'tags':['a'],'app':{'id':'x'},'extra':5}"));
    AssertRecorder recorder;
    // Stops the test on failure, because the Get accessors below rely on a successful Validate.
    ASSERT_FALSE(stencil.Validate().has_error());
    EXPECT_EQ(stencil.GetString(L"name"), L"n");
    EXPECT_EQ(stencil.GetInt(L"port"), 80);
    EXPECT_TRUE(stencil.GetBool(L"on"));
    ValueListStencil tags = stencil.GetArray(L"tags");
    EXPECT_TRUE(tags.Has(QelValue(L"a")));
    // The returned list stencil keeps its element type as well as its list, so it can be validated
    // again without another For.
    EXPECT_FALSE(tags.Validate().has_error());
    ValueDictStencil app = stencil.GetDict(L"app");
    EXPECT_EQ(app.GetString(L"id"), L"x");

    // A Maybe accessor gives no value for a field of another type, and reads 'extra' although it
    // was never declared; neither case raises an assertion.
    EXPECT_FALSE(stencil.MaybeString(L"port"));
    EXPECT_EQ(stencil.MaybeInt(L"extra"), 5);
    EXPECT_FALSE(stencil.MaybeBool(L"name"));
    EXPECT_EQ(stencil.MaybeArray(L"tags")->raw().size(), 1u);
    EXPECT_EQ(stencil.MaybeDict(L"app")->MaybeString(L"id"), L"x");
    // Five declared fields plus the undeclared 'extra': raw gives the whole document.
    EXPECT_EQ(stencil.raw().size(), 6u);
    EXPECT_EQ(Reports(recorder), "");
}

TEST(ValueStencilTest, MisuseIsReported)
{
    AssertRecorder recorder;
    ValueDictStencil stencil;
    stencil.RequireInt(L"a", Options())
        .RequireString(L"a", Options().MustExist())
        .RequireArray(L"a", Options(), ValueListStencil())
        .RequireDict(L"a", Options(), ValueDictStencil())
        .RequireInt(L"n", Options().MustExist().CanBeNull())
        .RequireSize(1)
        .RequireSize(3);
    // RequireString reports from Require, which does its work, whereas RequireArray and
    // RequireDict make the check themselves.
    EXPECT_EQ(Reports(recorder),
        "requirements_.count(key) == 0u in Require;requirements_.count(key) == 0u in RequireArray;"
        "requirements_.count(key) == 0u in RequireDict;!required_size_ in RequireSize;");

    recorder.Clear();
    // Without a document Validate reports the misuse and still returns success, even though 'n'
    // must exist; raw then falls back to an empty dictionary.
    EXPECT_FALSE(stencil.Validate().has_error());
    EXPECT_TRUE(stencil.raw().empty());
    EXPECT_EQ(Reports(recorder), "value_ in Validate;value_ in raw;");

    recorder.Clear();
    stencil.For(DictOf(L"{'a':1.5,'n':1,'x':0}"));
    // The second document replaces the first, as 1.5 would fail the integer check. Success below
    // also shows that the first declaration of 'a' (an integer) stayed in force, while the later
    // size of 3 replaced 1: the document has three keys.
    stencil.For(DictOf(L"{'a':1,'n':1,'x':0}"));
    EXPECT_EQ(Reports(recorder), "!value_ in For;");
    EXPECT_FALSE(stencil.Validate().has_error());

    recorder.Clear();
    // The value is returned despite the report. 'a' may be missing and 'n' may be null, so each
    // breaks one of the two conditions of a Get accessor.
    EXPECT_EQ(stencil.GetInt(L"a"), 1);
    EXPECT_EQ(stencil.GetInt(L"n"), 1);
    // 'a' holds an integer, so there is also no string to return: a second report follows and the
    // result is empty.
    EXPECT_EQ(stencil.GetString(L"a"), L"");
    EXPECT_EQ(Reports(recorder),
        "requirements_.at(key).options.must_exist in GetInt;"
        "!requirements_.at(key).options.can_be_null in GetInt;"
        "requirements_.at(key).options.must_exist in GetString;result in GetString;");
    EXPECT_THROW(stencil.GetInt(L"undeclared"), std::out_of_range);

    recorder.Clear();
    // 'x' is in the document but was not declared, so there is no nested stencil to look up: a
    // report comes first, then the exception. 'a' is declared, but not as a dictionary, which
    // gives a report and no value.
    EXPECT_THROW(stencil.MaybeDict(L"x"), std::out_of_range);
    EXPECT_FALSE(stencil.MaybeDict(L"a"));
    EXPECT_EQ(Reports(recorder),
        "requirements_.count(key) != 0u in MaybeDict;"
        "requirements_.at(key).dict_stencil in MaybeDict;");

    recorder.Clear();
    ValueListStencil list;
    list.RequireElementsType(Type::INT).RequireElementsType(Type::STRING);
    // As with dictionaries, an unbound list stencil reports the misuse and returns success.
    EXPECT_FALSE(list.Validate().has_error());
    EXPECT_EQ(Reports(recorder), "!required_element_type_ in RequireElementsType;value_ in Validate;");
}

}  // namespace
