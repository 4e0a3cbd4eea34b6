/*
 * Checks how permissions dictionaries are read, written back, searched, compared and merged. Input
 * comes either from JSON text through JsonDict or from the helpers Listed and Valued, which build
 * the two forms a category can have. Whole collections are compared, so order and duplicates count
 * as well as content. Log messages and assertions are part of the expected outcome: a TestLog or
 * AssertRecorder is created before the code under test runs and is read afterwards.
 */
#include "Permissions/PermissionsCollection.h"

#include "AssertRecorder.h"
#include "JsonDict.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Permissions::ApiPermission;
using Permissions::PermissionsCollection;
using TestSupport::JsonDict;

// A permission as the list form yields it: enabled by its mere presence, without properties, and
// with the last argument false to mark the form.
ApiPermission Listed(const wchar_t* category, const wchar_t* name)
{
    return ApiPermission(category, name, true, {}, false);
}

// A permission as the dictionary form yields it, with the last argument true. The properties are
// given without an "enabled" key, since the constructor logs a message when it finds one there.
ApiPermission Valued(const wchar_t* category, const wchar_t* name, bool enabled, const std::wstring& properties = L"{}")
{
    return ApiPermission(category, name, enabled, JsonDict(properties), true);
}

TEST(ReadPermissionsTest, ReadsBothFormsAndSkipsWhatIsMalformed)
{
    // Each case gives a document, the permissions it must yield and the exact messages in order;
    // an empty list means that nothing may be logged. In the nested case the list [1, [2], {"b":
    // 3}, "x"] shrinks to [1, "x"], while the dictionary "c" stays and only the list inside it
    // loses its {}.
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
        // Narrowing character by character is enough here, as the documents are plain ASCII.
        SCOPED_TRACE(std::string(c.document, c.document + std::wcslen(c.document)));
        // A new log for each case keeps the messages of an earlier document out of this
        // comparison.
        TestSupport::TestLog log;
        EXPECT_EQ(Permissions::ReadPermissions(JsonDict(c.document)), c.expected);
        EXPECT_EQ(log.Messages(), c.log);
    }
}

TEST(ApiPermissionTest, PropertiesHoldingEnabledAreLoggedAndKept)
{
    TestSupport::TestLog log;
    const ApiPermission permission(L"System", L"a", false, JsonDict(L"{\"enabled\": true}"), true);
    // The constructor reports the key but does not strip it, so ToQelValue has to cope with it
    // when the permission is written.
    EXPECT_TRUE(permission.additional_properties.contains(L"enabled"));
    EXPECT_EQ(log.Messages(),
        std::vector<std::string>{"VERBOSE | ApiPermission 'a' for 'System' category shouldn't contain enabled key."});
}

TEST(PermissionsCollectionTest, WritesWhatItReadsBack)
{
    // None of these documents mixes forms or repeats a name in dictionary form, so ToDict must
    // return exactly what was read. The doubled "a" must come back doubled, because the list form
    // keeps duplicates.
    const wchar_t* const documents[] = {
        L"{}",
        L"{\"System\": [\"a\", \"a\"]}",
        L"{\"System\": {\"a\": false}}",
        L"{\"System\": {\"openUrlWithBrowser\": {\"enabled\": true, \"protocols\": [\"mailto\"]}}}",
        L"{\"A\": [\"x\", \"y\"], \"B\": {\"p\": true, \"q\": {\"enabled\": false, \"n\": 1}}}",
    };
    for (const wchar_t* document : documents) {
        SCOPED_TRACE(std::string(document, document + std::wcslen(document)));
        const PermissionsCollection read = Permissions::ReadPermissions(JsonDict(document));
        EXPECT_EQ(PermissionsCollection::ToDict(read), JsonDict(document));
        // Only "{}" is two characters long, so the length tells which document must read as empty.
        EXPECT_EQ(PermissionsCollection::IsEmpty(read), std::wcslen(document) == 2);
    }
}

TEST(PermissionsCollectionTest, ToDictKeepsTheFirstFormOfACategoryAndTheLastValueOfAName)
{
    TestSupport::AssertRecorder asserts;
    // System starts as a list, so the valued b is left out; Other starts as a dictionary, so the
    // listed d is left out. The second c replaces the first without an assertion, which leaves two
    // reports.
    const PermissionsCollection collection{Listed(L"System", L"a"), Valued(L"System", L"b", true),
        Valued(L"Other", L"c", true), Valued(L"Other", L"c", false), Listed(L"Other", L"d")};
    EXPECT_EQ(PermissionsCollection::ToDict(collection), JsonDict(L"{\"System\": [\"a\"], \"Other\": {\"c\": false}}"));
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "category");
    EXPECT_EQ(asserts.Reports()[1].expression, "category");
}

TEST(ApiPermissionTest, ValueOverwritesAnEnabledAmongItsProperties)
{
    TestSupport::TestLog log;
    const ApiPermission permission(L"System", L"a", false, JsonDict(L"{\"enabled\": true, \"x\": 1}"), true);
    // The permission's own value wins over the stray key: "enabled" is true among the properties
    // but is written as false, while "x" is kept.
    EXPECT_EQ(permission.ToQelValue(), Base::QelValue(JsonDict(L"{\"enabled\": false, \"x\": 1}")));
    // This message belongs to the writing step; the constructor words its own message about the
    // key differently.
    EXPECT_EQ(log.Count("VERBOSE | ApiPermission 'a' for 'System' category already contains enabled key."), 1);
}

TEST(PermissionsCollectionTest, FindsTheFirstOfTheSameNameAndForm)
{
    const PermissionsCollection collection{
        Listed(L"System", L"a"), Valued(L"System", L"a", false), Valued(L"System", L"a", true)};
    // The enabled flag takes no part in the search: the probe is enabled, yet the disabled entry
    // at index 1 is returned because it precedes the enabled one at index 2.
    EXPECT_EQ(PermissionsCollection::Find(collection, Valued(L"System", L"a", true)), &collection[1]);
    EXPECT_EQ(PermissionsCollection::Find(collection, Listed(L"System", L"a")), &collection[0]);
    // Names and categories are matched with case, so "A" and "system" find nothing.
    EXPECT_EQ(PermissionsCollection::Find(collection, Listed(L"System", L"A")), nullptr);
    EXPECT_EQ(PermissionsCollection::Find(collection, Listed(L"system", L"a")), nullptr);
}

TEST(ApiPermissionTest, IsAmbiguousAgainstAGrantThatDoesNotCoverItsProperties)
{
    const std::wstring mailto = L"{\"protocols\": [\"mailto\"]}";
    const ApiPermission openUrl = Valued(L"System", L"openUrlWithBrowser", true);
    // For openUrlWithBrowser a grant without properties covers a "protocols" list of strings, even
    // an empty one, but neither a further property nor a list holding a number. For another API
    // such a bare grant leaves a requested property uncovered. A disabled request or grant makes
    // the pair unambiguous. Lists match in any order, and nested dictionaries are compared key by
    // key, so a grant may hold more than was asked.
    const struct {
        ApiPermission requested;
        ApiPermission granted;
        bool ambiguous;
    } cases[] = {
        {Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": [\"mailto\", \"tel\"]}"),
            Valued(L"System", L"openUrlWithBrowser", true, mailto), true},
        {Valued(L"System", L"openUrlWithBrowser", true, mailto),
            Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": [\"tel\", \"mailto\"]}"), false},
        {Valued(L"System", L"openUrlWithBrowser", true, mailto), openUrl, false},
        {Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": []}"), openUrl, false},
        {Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": [\"mailto\"], \"x\": 1}"), openUrl, true},
        {Valued(L"System", L"openUrlWithBrowser", true, L"{\"protocols\": [1]}"), openUrl, true},
        {Valued(L"System", L"other", true, mailto), Valued(L"System", L"other", true), true},
        {Valued(L"System", L"other", true), Valued(L"System", L"other", true), false},
        {Valued(L"System", L"other", true, mailto), Valued(L"System", L"other", false, mailto), false},
        {Valued(L"System", L"other", false, mailto), Valued(L"System", L"other", true), false},
        {Valued(L"S", L"n", true, L"{\"a\": {\"b\": 1}}"), Valued(L"S", L"n", true, L"{\"a\": {\"b\": 1, \"c\": 2}}"),
            false},
        {Valued(L"S", L"n", true, L"{\"a\": {\"b\": 2}}"), Valued(L"S", L"n", true, L"{\"a\": {\"b\": 1}}"), true},
        // A requested null is never covered, also where the grant holds one.
        {Valued(L"S", L"n", true, L"{\"a\": {\"b\": null}}"), Valued(L"S", L"n", true, L"{\"a\": {\"b\": null}}"),
            true},
    };
    TestSupport::AssertRecorder asserts;
    for (const auto& c : cases) {
        SCOPED_TRACE(
            WideToUTF8(c.requested.name) + " " + WideToUTF8(Base::WriteJson(c.requested.additional_properties)));
        EXPECT_EQ(c.requested.IsAmbiguousAgainst(c.granted), c.ambiguous);
    }
    // The two sides of each case share category, name and form, so comparing them must not raise
    // an assertion.
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(PermissionsCollectionTest, SelectsTheEnabledRequestsTheGrantsLeaveOpen)
{
    // Three requests drop out: "granted" is matched, "off" is not enabled, and "denied" is decided
    // by a disabled grant. "wider" stays because its "x" is not covered, and "listedElsewhere"
    // stays because its grant has the list form.
    const PermissionsCollection requested{Listed(L"System", L"granted"), Listed(L"System", L"notGranted"),
        Valued(L"Dict", L"off", false), Valued(L"Dict", L"denied", true),
        Valued(L"Dict", L"wider", true, L"{\"x\": 1}"), Valued(L"Dict", L"listedElsewhere", true)};
    const PermissionsCollection granted{Listed(L"System", L"granted"), Valued(L"Dict", L"denied", false),
        Valued(L"Dict", L"wider", true), Listed(L"Dict", L"listedElsewhere")};
    EXPECT_EQ(Permissions::SelectAmbiguous(requested, granted),
        (PermissionsCollection{Listed(L"System", L"notGranted"), Valued(L"Dict", L"wider", true, L"{\"x\": 1}"),
            Valued(L"Dict", L"listedElsewhere", true)}));
}

TEST(PermissionsCollectionTest, MergesWithoutMixingFormsOrRepeatingEqualPermissions)
{
    const PermissionsCollection listed{Listed(L"System", L"a")};
    // System is already a list in the first collection, so the valued b is dropped.
    EXPECT_EQ(Permissions::MergePermissions(listed, {Valued(L"System", L"b", true)}), listed);
    const PermissionsCollection both{Listed(L"System", L"a"), Valued(L"Dict", L"b", true)};
    EXPECT_EQ(Permissions::MergePermissions(both, both), both);
    // A differing value of the same API stays beside the first; ToDict then
    // writes the later one.
    const PermissionsCollection merged = Permissions::MergePermissions(both,
        {Valued(L"Dict", L"b", false), Listed(L"System", L"c"), Listed(L"New", L"d"), Valued(L"New", L"e", true)});
    // New is missing from the first collection, so the first addition sets its form: the listed d
    // makes it a list, and the valued e after it is dropped.
    EXPECT_EQ(merged,
        (PermissionsCollection{Listed(L"System", L"a"), Valued(L"Dict", L"b", true), Valued(L"Dict", L"b", false),
            Listed(L"System", L"c"), Listed(L"New", L"d")}));
    EXPECT_EQ(PermissionsCollection::ToDict(merged),
        JsonDict(L"{\"System\": [\"a\", \"c\"], \"Dict\": {\"b\": false}, \"New\": [\"d\"]}"));
}

TEST(PermissionsCollectionTest, WritesItselfAsPrettyJson)
{
    std::wostringstream out;
    out << PermissionsCollection{Listed(L"System", L"a")};
    // The expectation goes through the same writer, so the test fixes the choice of the pretty
    // form and not its exact text.
    EXPECT_EQ(out.str(), Base::WriteJson(JsonDict(L"{\"System\": [\"a\"]}"), true));
}

}  // namespace
