#include "Permissions/PermissionsCollection.h"

#include "TestLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Permissions::ApiPermission;
using Permissions::PermissionsCollection;

Base::QelValue::Dict Json(const std::wstring& text)
{
    auto dict = Base::ParseJsonDict(text);
    EXPECT_FALSE(dict.has_error()) << dict.get_error();
    return dict.has_value() ? dict.get_value() : Base::QelValue::Dict();
}

ApiPermission Listed(const wchar_t* category, const wchar_t* name)
{
    return ApiPermission(category, name, true, {}, false);
}

ApiPermission Valued(const wchar_t* category, const wchar_t* name, bool enabled, const std::wstring& properties = L"{}")
{
    return ApiPermission(category, name, enabled, Json(properties), true);
}

TEST(ReadPermissionsTest, ReadsBothFormsAndSkipsWhatIsMalformed)
{
    const struct {
        const wchar_t* document;
        PermissionsCollection expected;
        std::vector<std::string> log;
    } cases[] = {
        {L"{}", {}, {}},
        {L"{\"System\": [\"a\", \"a\"]}", {Listed(L"System", L"a"), Listed(L"System", L"a")}, {}},
        {L"{\"System\": {\"a\": false}}", {Valued(L"System", L"a", false)}, {}},
        {L"{\"System\": {\"openUrlWithBrowser\": {\"enabled\": true, \"protocols\": [\"mailto\"]}}}",
            {Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": [\"mailto\"]}")}, {}},
        {L"{\"S\": {\"x\": {\"enabled\": true, \"a\": [1, [2], {\"b\": 3}, \"x\"], \"c\": {\"d\": [4, {}]}}}}",
            {Valued(L"S", L"x", true, L"{\"a\": [1, \"x\"], \"c\": {\"d\": [4]}}")}, {}},
        {L"{\"System\": {\"a\": {\"enabled\": \"yes\"}, \"b\": 1, \"c\": true}}", {Valued(L"System", L"c", true)},
            {"VERBOSE | Parsing error for 'System' category: API permission is a dictionary but without 'enabled' "
             "subkey",
                "VERBOSE | Parsing error for 'System' category: API permission is not a bool or dictionary but a "
                "integer"}},
        {L"{\"A\": [\"x\", 2, null], \"System\": 5, \"Z\": [\"y\"]}", {Listed(L"A", L"x"), Listed(L"Z", L"y")},
            {"VERBOSE | Parsing error for 'A' category: API permission is not a string but a integer",
                "VERBOSE | Parsing error for 'A' category: API permission is not a string but a null",
                "VERBOSE | Unexpected permission's type: System"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document, c.document + std::wcslen(c.document)));
        TestSupport::TestLog log;
        EXPECT_EQ(Permissions::ReadPermissions(Json(c.document)), c.expected);
        EXPECT_EQ(log.Messages(), c.log);
    }
}

TEST(ApiPermissionTest, PropertiesHoldingEnabledAreLoggedAndKept)
{
    TestSupport::TestLog log;
    const ApiPermission permission(L"System", L"a", false, Json(L"{\"enabled\": true}"), true);
    EXPECT_TRUE(permission.additional_properties.contains(L"enabled"));
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"VERBOSE | ApiPermission 'a' for 'System' category shouldn't contain enabled key."});
}

}  // namespace
