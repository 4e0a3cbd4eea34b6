/*
 * Checks the extension filter by its returned list and by the exact warnings it logs. A table of
 * cases feeds in allowed URLs and extensions, each built by the helpers as the dictionaries a
 * manifest would hold. A separate test gives an allowed entry of the wrong type, which raises an
 * assertion report but does not stop the remaining entries from counting.
 */
#include "DesktopOwnerSettings/ExtensionsPolicyResolver.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"
#include "TestLog.h"

namespace {

using Base::QelValue;

// The name has no part in the decision; it makes the comparison fail if the filter returned less
// than the whole object.
QelValue Extension(const std::wstring& serverUrl)
{
    return QelValue::Dict().Set(L"name", L"e").Set(L"serverURL", serverUrl);
}

QelValue::List ListOf(const std::vector<QelValue>& values)
{
    QelValue::List list;
    for (const auto& value : values) {
        list.Append(value);
    }
    return list;
}

// The warning as logged: the text and the value as pretty JSON.
std::string Warning(const std::string& text, const QelValue& value = QelValue())
{
    std::ostringstream line;
    line << "WARNING | EXTENSIONS | " << text;
    // The default argument has type NONE and means that the message ends without a value, as for
    // an entry that is no dictionary.
    if (value.type() != QelValue::Type::NONE) {
        line << value;
    }
    return line.str() + "\n";
}

TEST(ExtensionsPolicyResolverTest, KeepsTheWholeExtensionsWhoseCanonicalServerUrlIsAllowed)
{
    const QelValue first = Extension(L"HTTPS://EXT.EXAMPLE");
    const QelValue noUrl = QelValue::Dict().Set(L"name", L"y");
    const QelValue numberUrl = QelValue::Dict().Set(L"serverURL", 5);
    // 443 is the default port of https, so it drops out of the canonical text and the URL is
    // allowed; the path and query below stay in it and are refused.
    const QelValue defaultPort = Extension(L"https://ext.example:443/");
    const QelValue otherPath = Extension(L"https://ext.example/store");
    const QelValue otherQuery = Extension(L"https://ext.example/?a=1");
    // The last case also lists this text as allowed: the same invalid text on both sides still
    // does not match.
    const QelValue invalid = Extension(L"not a url");
    const QelValue store = Extension(L"https://store.example/x/");
    const struct {
        const char* name;
        std::vector<QelValue> allowed;
        std::vector<QelValue> extensions;
        std::vector<QelValue> result;
        std::vector<std::string> warnings;
    } cases[] = {
        {"case of scheme and host, the empty path", {L"https://ext.example/"}, {first, L"x", noUrl}, {first},
            {Warning("Failed to get extension object as dictionary"),
                Warning("Failed to parse 'serverURL' in extension object: ", noUrl)}},
        {"default port, other path or query", {L"https://ext.example"},
            {defaultPort, otherPath, otherQuery, numberUrl, invalid}, {defaultPort},
            {Warning("Extension is not allowed: ", otherPath), Warning("Extension is not allowed: ", otherQuery),
                Warning("Failed to parse 'serverURL' in extension object: ", numberUrl),
                Warning("Extension is not allowed: ", invalid)}},
        {"manifest order", {L"https://store.example/x/", L"https://ext.example/"}, {store, first, store},
            {store, first, store}, {}},
        {"nothing allowed", {}, {first}, {}, {Warning("Extension is not allowed: ", first)}},
        {"only invalid URLs allowed", {L"not a url", L""}, {invalid, first}, {},
            {Warning("Extension is not allowed: ", invalid), Warning("Extension is not allowed: ", first)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that the warnings of one case are not counted in the
        // next.
        TestSupport::TestLog log;
        EXPECT_EQ(ExtensionsPolicyResolver::ResolveExtensionServerUrls(ListOf(c.extensions), ListOf(c.allowed)),
            ListOf(c.result));
        std::string expected;
        for (const auto& warning : c.warnings) {
            expected += warning;
        }
        std::string logged;
        for (const auto& line : log.Lines()) {
            // Each record's header ends with its level.
            const auto level = line.find("WARNING | ");
            // Cuts off the header before the level, which the expected text leaves out; a line
            // without a level is compared as it stands.
            logged += (level == std::string::npos ? line : line.substr(level)) + "\n";
        }
        EXPECT_EQ(logged, expected);
    }
}

TEST(ExtensionsPolicyResolverTest, AnAllowedEntryThatIsNoTextIsReportedAndSkipped)
{
    TestSupport::AssertRecorder asserts;
    const QelValue first = Extension(L"https://ext.example/");
    EXPECT_EQ(ExtensionsPolicyResolver::ResolveExtensionServerUrls(
                  ListOf({first}), ListOf({QelValue(5), QelValue(L"https://ext.example/")})),
        ListOf({first}));
    // ASSERT rather than EXPECT, since the next line reads the first report and needs it to exist.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "is_string()");
}

}  // namespace
