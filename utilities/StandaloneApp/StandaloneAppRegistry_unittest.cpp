/*
 * Tests the record of installed applications against a file-based registry in a temporary folder,
 * with real folders and links on disk. A base fixture holds the registry; a derived one adds a
 * stand-alone program folder, a manifest URL and helpers that build a bundle, record it and ask
 * whether it is still recorded. The removal tests use those helpers and then look at both the disk
 * and the registry, since a removal has to keep the two in step. The update URL needs no registry
 * and is tested without a fixture.
 */
#include "StandaloneApp/StandaloneAppRegistry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "FileText.h"
#include "ScopedProgramBundle.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/OsArchitecture.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Registry/FileBasedRegistry.h"

namespace StandaloneApp {
namespace {

class StandaloneAppRegistryTest : public testing::Test {
protected:
    // Declared first because userFile and registry take their paths from it. Members are destroyed
    // in reverse order, so the folder also outlives the registry.
    TestSupport::TempFolder folder;
    const std::filesystem::path userFile = folder.Path() / "user" / "FileRegistry.plist";
    FileBasedRegistry registry{
        Base::FilePath((folder.Path() / "machine" / "FileRegistry.plist").string()), Base::FilePath(userFile.string())};
};

// The value is stored directly under the canonical text, not through RegisterApplication, so only
// the lookup is on trial. Capitals in the scheme and host and the default port 443 disappear in
// the canonical form and find the entry; a query is kept and makes it another URL.
TEST_F(StandaloneAppRegistryTest, LooksTheApplicationUpByTheCanonicalManifestUrl)
{
    ASSERT_FALSE(registry
                     .SetWStringValue(GetInstalledStandaloneAppsKey(), "https://apps.example/viewer/app.json",
                         L"/opt/Viewer.app/Contents/MacOS/Viewer")
                     .has_error());
    const struct {
        const char* url;
        std::optional<Base::FilePath> path;
    } cases[] = {
        {"https://apps.example/other/app.json", std::nullopt},
        {"https://apps.example/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"https://APPS.Example/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"HTTPS://apps.example:443/viewer/app.json", Base::FilePath("/opt/Viewer.app/Contents/MacOS/Viewer")},
        {"https://apps.example/viewer/app.json?v=2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = GetInstalledApplicationPath(GURL(c.url), registry);
        // Holds for the URLs without an entry too: they give a value that is an empty optional,
        // not an error.
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path.get_value(), c.path);
    }
}

// The XML breaks off inside an open key element, so the user file exists but cannot be parsed. The
// error has to name that file.
TEST_F(StandaloneAppRegistryTest, ADamagedRegistryFileIsAnError)
{
    TestSupport::WriteFileText(userFile, "<?xml version=\"1.0\"?><plist><dict><key>Software");
    const auto path = GetInstalledApplicationPath(GURL("https://apps.example/viewer/app.json"), registry);
    ASSERT_TRUE(path.has_error());
    // rfind from position 0 can match only at the start, so this compares a prefix and leaves the
    // parser's own reason open.
    EXPECT_EQ(path.get_error().rfind(
                  "Failed to read from the registry: Failed to read registry file '" + userFile.string() + "': ", 0),
        0u)
        << path.get_error();
}

// The URL has a host in capitals, while the value is read back under the lower-case text, which
// shows that the canonical form names the entry. The accepted cases share that entry, so the
// second one also shows that registering again replaces the path.
TEST_F(StandaloneAppRegistryTest, RegistersTheExecutableOfABundleNamedDotApp)
{
    const GURL url("https://APPS.example/viewer/app.json");
    const struct {
        const char* bundle;
        std::string error;  // empty: stored
        const char* stored;
    } cases[] = {
        {"/Applications/Viewer.app", "", "/Applications/Viewer.app/Contents/MacOS/Viewer"},
        {"/Applications/My Viewer.app", "", "/Applications/My Viewer.app/Contents/MacOS/My Viewer"},
        {"/Applications/Viewer.APP", "/Applications/Viewer.APP is not a valid bundle", nullptr},
        {"/Applications/Viewer", "/Applications/Viewer is not a valid bundle", nullptr},
        {"/Applications/Viewer.app.zip", "/Applications/Viewer.app.zip is not a valid bundle", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        const util::VoidOrError registered = RegisterApplication(Base::FilePath(c.bundle), url, registry);
        if (!c.error.empty()) {
            ASSERT_TRUE(registered.has_error());
            EXPECT_EQ(registered.get_error(), c.error);
            continue;
        }
        ASSERT_FALSE(registered.has_error()) << registered.get_error();
        const auto stored =
            registry.GetWStringValue(GetInstalledStandaloneAppsKey(), "https://apps.example/viewer/app.json");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(WideToUTF8(stored.get_value()), c.stored);
    }

    std::filesystem::create_directories(folder.Path() / "user");
    // 0555 lets everyone list and enter the folder but not create, rename or delete files in it.
    std::filesystem::permissions(folder.Path() / "user", std::filesystem::perms(0555));
    // Permission bits do not hold root back, hence the call without privileges. The lambda answers
    // with a number, 0 for the expected error and 1 for anything else, which is checked once the
    // folder is writable again.
    const int status = TestSupport::RunUnprivileged([&] {
        const util::VoidOrError registered =
            RegisterApplication(Base::FilePath("/Applications/Other.app"), url, registry);
        return registered.has_error() &&
                registered.get_error().starts_with("Failed to register application in the registry: ")
            ? 0
            : 1;
    });
    // Restored before the expectation, so that the temporary folder can be emptied whatever the
    // outcome.
    std::filesystem::permissions(folder.Path() / "user", std::filesystem::perms(0755));
    EXPECT_EQ(status, 0);
}

// The architecture comes from the same calls as in the tested function, so the expected text fits
// whichever machine runs the test. The cases cover a path with and without its final slash, a bare
// host, whose path is already "/", and an address that is changed by canonicalising.
TEST(StandaloneAppAutoupdateUrlTest, AddsMacAndTheArchitectureToAFolderUrl)
{
    const std::string architecture = CpuArchitectureToString(Base::GetOsArchitecture());
    const struct {
        const char* base;
        std::string folder;
    } cases[] = {
        {"https://pkg.example/apps/viewer", "https://pkg.example/apps/viewer/mac/" + architecture + "/"},
        {"https://pkg.example/apps/viewer/", "https://pkg.example/apps/viewer/mac/" + architecture + "/"},
        {"https://pkg.example", "https://pkg.example/mac/" + architecture + "/"},
        {"HTTPS://Pkg.Example:443/a", "https://pkg.example/a/mac/" + architecture + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(GetAutoupdateUrl(GURL(c.base)).spec(), c.folder);
    }
}

// Adds a program folder in which CorvaneQEL.app counts as the program's own bundle. programFolder
// must stay declared before programBundle, which is built from it. The fixture itself makes no
// folder for the bundle; a test that needs one creates it.
class StandaloneAppRemovalTest : public StandaloneAppRegistryTest {
protected:
    // A bundle folder with its executable; the path stored for it.
    static std::wstring MakeBundle(const std::filesystem::path& bundle)
    {
        // stem() drops ".app", so Viewer.app gets Contents/MacOS/Viewer, the same layout that
        // RegisterApplication records.
        const std::filesystem::path executable = bundle / "Contents" / "MacOS" / bundle.stem();
        TestSupport::WriteFileTextInNewFolders(executable, "#!/bin/sh\n");
        return executable.wstring();
    }

    // Stores the path as given, without the checks of RegisterApplication, so that a test can
    // record paths which that function would not produce. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void Record(const std::wstring& executable)
    {
        ASSERT_FALSE(registry.SetWStringValue(GetInstalledStandaloneAppsKey(), url.spec(), executable).has_error());
    }

    // False stands for a failed read as well as for a missing entry.
    bool IsRecorded() const
    {
        const auto path = GetInstalledApplicationPath(url, registry);
        return path.has_value() && path.get_value().has_value();
    }

    const GURL url{"https://apps.example/viewer/app.json"};
    const std::filesystem::path programFolder = folder.Path() / "Applications";
    TestSupport::ScopedProgramBundle programBundle{programFolder / "CorvaneQEL.app"};
    const std::filesystem::path outside = folder.Path() / "outside";
};

// Runs three removals on one URL: a bundle that is there, then no entry at all, then an entry
// whose bundle is gone.
TEST_F(StandaloneAppRemovalTest, RemovesTheBundleBesideTheProgramThenItsEntry)
{
    TestSupport::TestLog log;
    // Made on disk so that the test can show it survives the removal of its neighbour.
    std::filesystem::create_directories(programFolder / "CorvaneQEL.app");
    Record(MakeBundle(programFolder / "Viewer.app"));
    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error());
    EXPECT_FALSE(std::filesystem::exists(programFolder / "Viewer.app"));
    EXPECT_TRUE(std::filesystem::exists(programFolder / "CorvaneQEL.app"));
    EXPECT_FALSE(IsRecorded());

    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error()) << "nothing recorded";
    // Both calls so far succeed, so the log tells them apart. A count of 1 means that the second
    // call logged the line and the first, which had an entry, did not.
    EXPECT_EQ(log.Count("STANDALONE_APP | Manifest url '" + url.spec() +
                  " ' does not correspond to any installed standalone application"),
        1);

    // Gone.app is never created, so CheckedBundleFolder returns empty and the entry alone is
    // removed.
    Record((programFolder / "Gone.app/Contents/MacOS/Gone").wstring());
    ASSERT_FALSE(MaybeRemoveStandaloneApplication(url, registry).has_error()) << "a bundle already gone";
    EXPECT_FALSE(IsRecorded());
}

// Each case must fail before anything is deleted, leaving both the bundle and its entry.
TEST_F(StandaloneAppRemovalTest, RefusesABundleOutsideTheProgramFolderAndKeepsItsEntry)
{
    std::filesystem::create_directories(programFolder);
    TestSupport::WriteFileTextInNewFolders(outside / "marker", "keep");
    MakeBundle(outside / "Real.app");
    // Has the right name in the right folder, so only resolving the link shows that the bundle
    // lies outside.
    std::filesystem::create_directory_symlink(outside / "Real.app", programFolder / "Link.app");
    std::filesystem::create_directories(programFolder / "Plain");
    // In order: a bundle in another folder, one reached through "..", a link that leads out, a
    // path whose bundle folder is the parent of the program folder, and a folder in the right
    // place whose name lacks ".app".
    const struct {
        std::wstring stored;
        std::filesystem::path folder;
    } cases[] = {
        {MakeBundle(outside / "Viewer.app"), outside / "Viewer.app"},
        {(programFolder / "../outside/Real.app/Contents/MacOS/Real").wstring(), programFolder / "../outside/Real.app"},
        {(programFolder / "Link.app/Contents/MacOS/Link").wstring(), programFolder / "Link.app"},
        {(programFolder / "../Contents/MacOS/x").wstring(), programFolder / ".."},
        {(programFolder / "Plain/Contents/MacOS/Plain").wstring(), programFolder / "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Replaces the entry that the case before had to leave behind.
        Record(c.stored);
        const util::VoidOrError removed = MaybeRemoveStandaloneApplication(url, registry);
        ASSERT_TRUE(removed.has_error());
        // The message carries the folder as recorded, not as resolved, so ".." and the link's name
        // are still in it.
        EXPECT_EQ(removed.get_error(), "Unexpected application path: " + c.folder.string());
        EXPECT_TRUE(IsRecorded());
    }
    // The marker lies next to the outside bundles and would reveal a deletion that reached their
    // parent folder.
    EXPECT_TRUE(std::filesystem::exists(outside / "marker"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Real.app/Contents/MacOS/Real"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Viewer.app/Contents/MacOS/Viewer"));
    EXPECT_TRUE(std::filesystem::exists(programFolder / "Plain"));
}

}  // namespace
}  // namespace StandaloneApp
