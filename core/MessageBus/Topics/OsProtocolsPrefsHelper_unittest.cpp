// The record of protocol registrations over the program's real state cache,
// which lives in this library.

#include "OsProtocols/OsProtocolsPrefsHelper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Cache/QELCache.h"
#include "FileText.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"

namespace OsProtocols {
namespace {

using Names = std::set<LocatedProtocolName>;

constexpr char kUrl[] = "https://example.com/app.json";

// A stored record with one malformed entry of each kind beside good ones.
constexpr char kStoredRecord[] = R"({"osProtocolRegistrations": {
    "HKCR": {"third-root": "https://example.com/app.json"},
    "HKCU": {
        "good": "https://example.com/app.json",
        "mailto": "https://example.com/app.json",
        "number": 7,
        "other": "https://example.com/other.json"
    },
    "HKLM": "not a dictionary"
}})";

class OsProtocolsPrefsHelperTest : public testing::Test {
protected:
    // The cache works on the test's own file, so a test that needs a stored record writes that
    // file first.
    std::shared_ptr<QEL::Models::QELCache> Open()
    {
        return std::make_shared<QEL::Models::QELCache>(std::make_shared<FileSystem>(), m_file.wstring());
    }

    // The whole record as JSON, malformed entries included, because it reads the preference itself
    // and not through the helper.
    static std::string Stored(const std::shared_ptr<QEL::Models::QELCache>& cache)
    {
        return WideToUTF8(Base::WriteJson(cache->GetPrefOrDefault(kRegistrationsPrefKey)));
    }

    // Declared before the path, whose initializer uses it.
    TestSupport::TempFolder m_folder;
    std::filesystem::path m_file = m_folder.Path() / "cache.dat";
};

// In the stored record only "good" is both well formed and registered for the asked URL. "other"
// is well formed but has another URL, so it is left out without a warning. A bad root gets one
// warning for the root as a whole, not one for each name under it.
TEST_F(OsProtocolsPrefsHelperTest, MalformedEntriesAreSkippedWithOneWarningEachAndKeptByWrites)
{
    TestSupport::WriteFileText(m_file, kStoredRecord);
    const auto cache = Open();
    OsProtocolsPrefsHelperImpl prefs(cache);
    TestSupport::TestLog log;

    EXPECT_EQ(prefs.GetAssociatedProtocols(GURL(kUrl)), Names({{Registry::HKCU, "good"}}));
    const std::vector<std::string> warnings = {
        "OS_PROTOCOLS | [HKCR]: Malformed entry: Not a root registry key",
        "OS_PROTOCOLS | [HKCU:mailto]: Malformed entry: Not a valid protocol name: IANA-registered URI "
        "scheme name not allowed",
        "OS_PROTOCOLS | [HKCU:number]: Malformed entry: Not a string",
        "OS_PROTOCOLS | [HKLM]: Malformed entry: Not a dictionary",
    };
    // Compared as a list, so the order counts too: by root, then by name.
    EXPECT_EQ(log.Messages(), warnings);
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.find(" | WARNING | OS_PROTOCOLS | "), std::string::npos) << line;
    }

    // A write replaces only a non-dictionary under its own root.
    prefs.AssociateProtocol({Registry::HKCU, "good"}, GURL("HTTPS://EXAMPLE.com/v2.json"));
    // The text stored under HKLM cannot hold names, so this write puts a dictionary in its place.
    // The HKCU write before it changed "good" alone and left "mailto" and "number" as they were.
    prefs.AssociateProtocol({Registry::HKLM, "good"}, GURL(kUrl));
    EXPECT_EQ(Stored(cache),
        R"({"HKCR":{"third-root":"https://example.com/app.json"},)"
        R"("HKCU":{"good":"https://example.com/v2.json","mailto":"https://example.com/app.json","number":7,)"
        R"("other":"https://example.com/other.json"},"HKLM":{"good":"https://example.com/app.json"}})");
    // HKCU's "good" now points to v2.json, which leaves the HKLM entry as the only match.
    EXPECT_EQ(prefs.GetAssociatedProtocols(GURL(kUrl)), Names({{Registry::HKLM, "good"}}));
    // The HKCR entry survived both writes, so the second query warns about it again, while the
    // writes themselves add no such warning.
    EXPECT_EQ(log.Count("Not a root registry key"), 2);
}

// GURL puts scheme and host in lower case, so the two spellings used here count as one URL.
TEST_F(OsProtocolsPrefsHelperTest, AssociationsAreFoundByCanonicalUrlUnderEitherRoot)
{
    const auto cache = Open();
    OsProtocolsPrefsHelperImpl prefs(cache);
    TestSupport::TestLog log;
    EXPECT_TRUE(prefs.GetAssociatedProtocols(GURL(kUrl)).empty());

    // "a" is recorded under both roots as two separate entries, and removing one below leaves the
    // other.
    prefs.AssociateProtocol({Registry::HKLM, "a"}, GURL("HTTPS://Example.COM/app.json"));
    prefs.AssociateProtocol({Registry::HKCU, "b"}, GURL(kUrl));
    prefs.AssociateProtocol({Registry::HKCU, "a"}, GURL(kUrl));
    EXPECT_EQ(prefs.GetAssociatedProtocols(GURL(kUrl)),
        Names({{Registry::HKCU, "a"}, {Registry::HKCU, "b"}, {Registry::HKLM, "a"}}));

    prefs.DisassociateProtocol({Registry::HKLM, "a"});
    // Removing a name that was not recorded changes nothing and logs nothing.
    prefs.DisassociateProtocol({Registry::HKCU, "never"});
    // The emptied HKLM dictionary stays in the record.
    EXPECT_EQ(
        Stored(cache), R"({"HKCU":{"a":"https://example.com/app.json","b":"https://example.com/app.json"},"HKLM":{}})");
    EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace OsProtocols
