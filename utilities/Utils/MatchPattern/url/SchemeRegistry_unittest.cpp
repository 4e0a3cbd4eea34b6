/*
 * Exercises the scheme registry's default contents, its case-blind lookups on narrow and wide
 * text, and the reports made when a scheme is added late or under a bad name. The tests share one
 * process-wide registry, so the fixture's scope object saves it and lifts the lock and used marks
 * before each body, then puts the contents back. Tests that provoke reports gather them in a
 * CheckReports object and compare the exact text, so rewording a check's condition or message in
 * the registry makes them fail.
 */
#include "Utils/MatchPattern/url/SchemeRegistry.h"

#include "CheckReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url {
namespace {

// Covers the complete NUL-terminated text without its NUL, so Whole("http") is Component(0, 4).
Component Whole(const char* s)
{
    return Component(0, static_cast<int>(std::char_traits<char>::length(s)));
}

// Holds the condition as it is spelled in the source, in brackets, followed by the message; both
// must match character for character.
constexpr const char* kUsedMessage =
    "Check failed: [!g_scheme_registries_used.load()] Trying to add a scheme after the lists have been used.";
// When both marks are set, one addition gives the used message first and this one second; the last
// test depends on that order.
constexpr const char* kLockedMessage =
    "Check failed: [!scheme_registries_locked] Trying to add a scheme after the lists have been locked.";

// Every test starts from an unlocked, unused registry and leaves the
// contents as it found them.
class SchemeRegistryTest : public testing::Test {
private:
    // Built before the test body and destroyed after it. Destruction sets both marks, so without a
    // scope of its own the next test's additions would be reported.
    ScopedSchemeRegistryForTests scope_;
};

TEST_F(SchemeRegistryTest, StandardSchemesAndTheirTypes)
{
    struct Case {
        const char* scheme;
        bool standard;
        // For rows that are not standard this repeats the value preset before the lookup, because
        // a failed lookup must not write the type.
        SchemeType type;
    } const cases[] = {
        {"HTTPS", true, SchemeType::HostPortAndUserInfo},
        {"Http", true, SchemeType::HostPortAndUserInfo},
        {"http", true, SchemeType::HostPortAndUserInfo},
        {"ftp", true, SchemeType::HostPortAndUserInfo},
        {"ws", true, SchemeType::HostPortAndUserInfo},
        {"wss", true, SchemeType::HostPortAndUserInfo},
        {"FILE", true, SchemeType::HostOnly},
        {"filesystem", true, SchemeType::NoAuthority},
        {"quic-transport", true, SchemeType::HostAndPort},
        {"fil", false, SchemeType::HostOnly},
        {"htt", false, SchemeType::HostOnly},
        {"w", false, SchemeType::HostOnly},
        {"httpsx", false, SchemeType::HostOnly},
        {"about", false, SchemeType::HostOnly},
        {"data", false, SchemeType::HostOnly},
        {"javascript", false, SchemeType::HostOnly},
        {"mailto", false, SchemeType::HostOnly},
        {"blob", false, SchemeType::HostOnly},
        {"ssh", false, SchemeType::HostOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        const std::string narrow = c.scheme;
        // Widening char by char is enough here because the names are pure ASCII.
        const std::wstring wide(narrow.begin(), narrow.end());
        // One component serves both strings: offsets count code units, and an ASCII name has the
        // same number of them in either width.
        const Component component = Whole(c.scheme);
        EXPECT_EQ(IsStandard(narrow.data(), component), c.standard);
        EXPECT_EQ(IsStandard(wide.data(), component), c.standard);

        // A non-standard scheme leaves the preset type alone.
        SchemeType type = SchemeType::HostOnly;
        EXPECT_EQ(GetStandardSchemeType(narrow.data(), component, &type), c.standard);
        EXPECT_EQ(type, c.type);
        SchemeType wide_type = SchemeType::HostOnly;
        EXPECT_EQ(GetStandardSchemeType(wide.data(), component, &wide_type), c.standard);
        EXPECT_EQ(wide_type, c.type);
    }

    // Only the located part of the text counts.
    EXPECT_TRUE(IsStandard("xhttpx", Component(1, 4)));

    // One component is absent and the other present but empty. Neither may match, although the
    // text itself spells a standard scheme.
    for (const Component& empty : {Component(), Component(0, 0)}) {
        // Differs from the type registered for http, so an unwanted write would be noticed.
        SchemeType type = SchemeType::NoAuthority;
        EXPECT_FALSE(IsStandard("http", empty));
        EXPECT_FALSE(GetStandardSchemeType(L"http", empty, &type));
        EXPECT_EQ(type, SchemeType::NoAuthority);
        EXPECT_FALSE(IsReferrerScheme("http", empty));
    }
}

TEST_F(SchemeRegistryTest, WideUnitsMatchOnlyASCIILetters)
{
    // U+0130 and U+212A lower-case to ASCII letters in Unicode, never here;
    // nor does a unit whose low byte is an ASCII letter.
    const std::wstring dotted_i = {L'f', static_cast<wchar_t>(0x130), L'l', L'e'};
    EXPECT_FALSE(IsStandard(dotted_i.data(), Component(0, 4)));
    const std::wstring kelvin = {L'w', L's', static_cast<wchar_t>(0x212A)};
    EXPECT_FALSE(IsStandard(kelvin.data(), Component(0, 3)));
    // Cut down to one byte, 0x173 is 0x73, the letter 's'. A lookup that narrowed units before
    // comparing would read "wss" and match.
    const std::wstring low_byte = {L'w', L's', static_cast<wchar_t>(0x173)};
    EXPECT_FALSE(IsStandard(low_byte.data(), Component(0, 3)));
}

TEST_F(SchemeRegistryTest, ReferrerSchemesAndComparison)
{
    EXPECT_TRUE(IsReferrerScheme("https", Whole("https")));
    EXPECT_TRUE(IsReferrerScheme("HTTP", Whole("HTTP")));
    // These three are standard schemes, which shows that the referrer list is looked up
    // separately.
    for (const char* scheme : {"ftp", "file", "wss"}) {
        EXPECT_FALSE(IsReferrerScheme(scheme, Whole(scheme))) << scheme;
    }

    EXPECT_TRUE(CompareSchemeComponent("x", Component(), ""));
    EXPECT_FALSE(CompareSchemeComponent("x", Component(), "file"));
    EXPECT_TRUE(CompareSchemeComponent("File", Whole("File"), "file"));
    // A shared prefix is not enough in either direction: here the name is longer than the scheme,
    // and below "fil" stops one letter short of "file".
    EXPECT_FALSE(CompareSchemeComponent("File", Whole("File"), "files"));
    EXPECT_TRUE(CompareSchemeComponent(L"FILE", Component(0, 4), "file"));
    EXPECT_FALSE(CompareSchemeComponent(L"fil", Component(0, 3), "file"));
}

TEST_F(SchemeRegistryTest, DefaultPlainLists)
{
    using List = std::vector<std::string>;
    // Vector equality covers order as well as content, so a default that is moved, added or
    // dropped fails here.
    EXPECT_EQ(GetSecureSchemes(), (List{"https", "about", "data", "quic-transport", "wss"}));
    EXPECT_EQ(GetLocalSchemes(), (List{"file"}));
    EXPECT_EQ(GetNoAccessSchemes(), (List{"about", "javascript", "data"}));
    EXPECT_EQ(GetCorsEnabledSchemes(), (List{"https", "http", "data"}));
    EXPECT_EQ(GetNetworkAndFileSchemes(), (List{"https", "http", "file", "ftp", "wss", "ws"}));
    EXPECT_EQ(GetCSPBypassingSchemes(), List{});
    EXPECT_EQ(GetEmptyDocumentSchemes(), (List{"about"}));
    EXPECT_FALSE(IsRegistryFlagEnabled());
}

TEST_F(SchemeRegistryTest, AdditionsReportBadNamesAndStillAppend)
{
    TestSupport::CheckReports reports;
    // The duplicate is reported but still appended, so the list grows from eight defaults to nine.
    // The earlier entry keeps deciding the type, which is why the lookup gives HostPortAndUserInfo
    // and not HostOnly.
    AddStandardScheme("http", SchemeType::HostOnly);
    SchemeType type = SchemeType::NoAuthority;
    EXPECT_TRUE(GetStandardSchemeType("http", Whole("http"), &type));
    EXPECT_EQ(type, SchemeType::HostPortAndUserInfo);
    EXPECT_EQ(GetSchemeRegistry()->standard_schemes.size(), 9u);

    // Each of these three additions breaks one naming rule: upper case, an empty name, and a name
    // that is already in the list.
    AddLocalScheme("Up");
    AddCorsEnabledScheme("");
    AddSecureScheme("https");
    EXPECT_EQ(GetLocalSchemes().back(), "Up");

    // Listed in the order of the additions, one report for each. The lookups made in between cause
    // no used report.
    const std::vector<std::string> expected = {
        "Check failed: [std::find_if(schemes->begin(), schemes->end(), [&new_scheme](const SchemeWithType& "
        "scheme) { return scheme.scheme == new_scheme; }) == schemes->end()] ",
        "Check failed: [base::ToLowerASCII(new_scheme) == new_scheme] ",
        "Check failed: [strlen(new_scheme) > 0] ",
        "Check failed: [std::find(schemes->begin(), schemes->end(), new_scheme) == schemes->end()] ",
    };
    EXPECT_EQ(reports.Messages(), expected);
}

TEST_F(SchemeRegistryTest, AdditionAfterLockIsReportedAndTakesEffect)
{
    TestSupport::CheckReports reports;
    LockSchemeRegistries();
    // The name is new, lower-case and not empty, so the lock is the one thing left to report.
    AddStandardScheme("foo", SchemeType::HostAndPort);
    EXPECT_TRUE(IsStandard("foo", Whole("foo")));
    EXPECT_EQ(reports.Messages(), std::vector<std::string>{kLockedMessage});

    // Clearing a locked registry is reported too and still takes effect, as the final lookup for
    // foo shows.
    ClearSchemesForTests();
    EXPECT_EQ(reports.Messages().back(),
        "Check failed: [!scheme_registries_locked] Schemes already locked (use ScopedSchemeRegistryForTests "
        "to relax for tests).");
    EXPECT_FALSE(IsStandard("foo", Whole("foo")));
}

TEST_F(SchemeRegistryTest, ClearRestoresTheDefaults)
{
    TestSupport::CheckReports reports;
    // The registry is neither locked nor used at this point and the names are valid and new, so
    // these additions must leave no report.
    AddReferrerScheme("ftp", SchemeType::HostPortAndUserInfo);
    AddEmptyDocumentScheme("blank");
    AddNoAccessScheme("ssh");
    AddNetworkAndFileScheme("gopher");
    AddCSPBypassingScheme("ext");
    EnableRegistryFlag();
    EXPECT_TRUE(IsReferrerScheme("ftp", Whole("ftp")));
    EXPECT_TRUE(IsRegistryFlagEnabled());

    ClearSchemesForTests();
    EXPECT_FALSE(IsReferrerScheme("ftp", Whole("ftp")));
    EXPECT_FALSE(IsRegistryFlagEnabled());
    EXPECT_EQ(GetEmptyDocumentSchemes(), std::vector<std::string>{"about"});
    EXPECT_TRUE(GetCSPBypassingSchemes().empty());
    EXPECT_TRUE(reports.Messages().empty());

    // Clearing leaves the guard marks alone.
    LockSchemeRegistries();
    ClearSchemesForTests();
    AddLocalScheme("x");
    // The clear made under the lock has been reported as well, so just the newest message is
    // compared.
    EXPECT_EQ(reports.Messages().back(), kLockedMessage);
}

TEST_F(SchemeRegistryTest, TestScopeRestoresContentsAndSetsBothMarks)
{
    TestSupport::CheckReports reports;
    // Locking before the inner scope opens is what gives the empty report list inside it a
    // meaning: the scope must have lifted the lock.
    LockSchemeRegistries();
    {
        ScopedSchemeRegistryForTests scope;
        AddStandardScheme("foo", SchemeType::HostOnly);
        AddSecureScheme("foo");
        EnableRegistryFlag();
        EXPECT_TRUE(IsStandard("foo", Whole("foo")));
        EXPECT_TRUE(reports.Messages().empty());
    }
    EXPECT_FALSE(IsStandard("foo", Whole("foo")));
    // Five is the size of the default secure list, so the foo added inside the scope is gone.
    EXPECT_EQ(GetSecureSchemes().size(), 5u);
    EXPECT_FALSE(IsRegistryFlagEnabled());

    // Just the lock was set before the inner scope, yet both messages appear, because the scope's
    // destructor sets the used mark along with the lock.
    AddLocalScheme("bar");
    EXPECT_EQ(reports.Messages(), (std::vector<std::string>{kUsedMessage, kLockedMessage}));
}

}  // namespace
}  // namespace url
