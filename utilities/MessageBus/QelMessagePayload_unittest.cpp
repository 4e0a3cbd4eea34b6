/*
 * Checks the payload class against small dictionaries: which values count as an action, how
 * setters overwrite, and what the started-event stencil accepts. The table-driven tests print the
 * JSON of the failing row, so a failure can be traced without a debugger. The stencil is tested
 * twice, once for its error texts and once for reading values through the nested stencils.
 */
#include "MessageBus/QelMessagePayload.h"

#include <gtest/gtest.h>

namespace MessageBus {
namespace {

using Base::QelValue;

TEST(QelMessagePayloadTest, ReadsTheActionOnlyWhenItIsAString)
{
    // The NONE row stores a null under "action"; a payload without the key at all is covered by
    // the default-constructed one after the loop.
    const struct {
        QelValue action;  // null: no "action" member
        std::optional<std::wstring> expected;
    } cases[] = {
        {QelValue(L"launch-app"), L"launch-app"},
        {QelValue(L""), L""},
        {QelValue(3), std::nullopt},
        {QelValue(QelValue::Type::NONE), std::nullopt},
        {QelValue(QelValue::Dict()), std::nullopt},
    };
    for (const auto& c : cases) {
        QelValue::Dict dict;
        dict.Set(L"action", c.action);
        EXPECT_EQ(QelMessagePayload::FromDict(dict)->GetAction(), c.expected) << Base::WriteJson(dict);
    }
    EXPECT_EQ(QelMessagePayload().GetAction(), std::nullopt);
}

TEST(QelMessagePayloadTest, SettersReplaceWhatAKeyHeld)
{
    // Both starting values have another type than the one set later: the number 5 becomes a string
    // and the string "x" becomes true, so replacing must not depend on the old type.
    QelMessagePayload payload =
        QelMessagePayload::FromDict(QelValue::Dict().Set(L"action", 5).Set(L"flag", L"x")).get_value();
    payload.SetAction(L"first");
    payload.SetAction(L"second");
    payload.SetBool(L"flag", true);
    payload.SetString(L"name", L"n");
    payload.SetNull(L"gone");
    // "gone" is expected as a member holding null, which tells SetNull apart from erasing the key.
    EXPECT_EQ(payload.AsDict(),
        QelValue::Dict().Set(L"action", L"second").Set(L"flag", true).Set(L"name", L"n").Set(L"gone", QelValue()));
    EXPECT_TRUE(QelMessagePayload::FromDict(QelValue::Dict())->AsDict().empty());
}

TEST(QelMessagePayloadTest, StartedEventStencil)
{
    const struct {
        const wchar_t* payload;
        const char* error;  // empty: valid
    } cases[] = {
        {LR"({"data": {"client": {}, "parentApp": {}}})", ""},
        {LR"({"data": {"client": {"type": "t", "version": null}, "parentApp": {"uuid": "u", "configUrl": "c"},
              "uuid": "u", "appName": null, "contentUrl": "x"}})",
            ""},
        {LR"({})", "Required field 'data' missing"},
        {LR"({"data": {"client": {}}})", "Required field 'data.parentApp' missing"},
        {LR"({"data": {"client": [], "parentApp": {}}})",
            "Type mismatch for field 'data.client': Expected 'dictionary', got 'list'"},
        {LR"({"data": {"client": {"type": 1}, "parentApp": {}}})",
            "Type mismatch for field 'data.client.type': Expected 'string', got 'integer'"},
        {LR"({"data": {"client": {}, "parentApp": {}, "appName": false}})",
            "Type mismatch for field 'data.appName': Expected 'string', got 'boolean'"},
    };
    for (const auto& c : cases) {
        // A valid row yields an empty text here, so one exact comparison covers both outcomes.
        // Nested failures carry the dotted path from the root, such as 'data.client.type'.
        const util::VoidOrError result =
            QelMessagePayload::GetStartedEventStencil(Base::ParseJsonDict(c.payload).get_value()).Validate();
        EXPECT_EQ(result.has_error() ? result.get_error() : "", c.error) << c.payload;
    }
}

TEST(QelMessagePayloadTest, StartedEventStencilReadsThroughTheNestedStencils)
{
    // The parsed dictionary is a temporary that ends with this statement, so the reads below
    // depend on the stencil having its own copy.
    const Base::ValueDictStencil stencil = QelMessagePayload::GetStartedEventStencil(Base::ParseJsonDict(
        LR"({"data": {"client": {"type": "runtime", "version": null}, "parentApp": {"configUrl": "c"}}})")
                                                                                         .get_value());
    ASSERT_FALSE(stencil.Validate().has_error());
    const Base::ValueDictStencil data = stencil.GetDict(L"data");
    EXPECT_EQ(data.GetDict(L"client").MaybeString(L"type"), L"runtime");
    // A null "version" and the missing "uuid" further down read the same way, as no value.
    EXPECT_EQ(data.GetDict(L"client").MaybeString(L"version"), std::nullopt);
    EXPECT_EQ(data.GetDict(L"parentApp").MaybeString(L"configUrl"), L"c");
    EXPECT_EQ(data.MaybeString(L"uuid"), std::nullopt);
}

}  // namespace
}  // namespace MessageBus
