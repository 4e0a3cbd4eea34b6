// Runtime removal over real folders and the program's real state cache.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "Cache/QELCache.h"
#include "FileText.h"
#include "Runtime/InstallationManagerImpl.h"
#include "TestLog.h"
#include "Unprivileged.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/Paths/PathProvider.h"

namespace Runtime {
namespace {

namespace fs = std::filesystem;

// Lays out three sibling folders: profiles, runtimes and an outside folder that no removal may
// touch. The path provider names only the first two.
class InstallationManagerTest : public ::testing::Test {
protected:
    // The members, m_manager included, are built before this body runs. The tests therefore depend
    // on the folders being looked up when a runtime is removed, not when the manager is made.
    InstallationManagerTest()
    {
        m_paths.Set(Paths::Path::RUNTIME_PROFILES_DIR, Base::FilePath(m_profiles.string()));
        m_paths.Set(Paths::Path::RUNTIME_INSTALLATIONS_DIR, Base::FilePath(m_runtimes.string()));
        TestSupport::WriteFileTextInNewFolders(m_outside / "marker", "keep");
    }

    // A complete runtime of the version, with its profile and cache entries.
    void InstallRuntime(const std::string& version)
    {
        TestSupport::WriteFileTextInNewFolders(Executable(version), "#!/bin/sh\n");
        TestSupport::WriteFileTextInNewFolders(m_runtimes / version / "Corvane.app/Contents/Info.plist", "<plist/>");
        TestSupport::WriteFileTextInNewFolders(m_profiles / version / "Default/Preferences", "{}");
        // Widening character by character is enough here, as a version consists of ASCII digits
        // and dots.
        const std::wstring text(version.begin(), version.end());
        m_cache->AddDownloadedRuntimeVersion(text);
        m_cache->SetRuntimeLastAccessTime(text);
    }

    fs::path Executable(const std::string& version) const
    {
        return m_runtimes / version / "Corvane.app/Contents/MacOS/Corvane";
    }

    // True while either trace is left, the list entry or the access time. A false result thus
    // proves that both are gone, while a true one does not tell which remains.
    bool IsCached(const std::string& version) const
    {
        std::unordered_set<std::wstring> versions;
        m_cache->GetDownloadedRuntimeVersions(versions);
        const std::wstring text(version.begin(), version.end());
        return versions.contains(text) || m_cache->GetRuntimeLastAccessTime(text) != 0;
    }

    // Takes plain text so that the tests can also pass something that is no version.
    util::VoidOrError Remove(const std::string& version)
    {
        return m_manager.RemoveRuntime(Version(std::wstring(version.begin(), version.end())));
    }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    // The paths are derived from m_folder, so it has to stay declared above them; likewise m_paths
    // and m_cache must precede m_manager, which is built from both.
    const fs::path m_profiles = m_folder.Path() / "cache";
    const fs::path m_runtimes = m_folder.Path() / "runtime";
    const fs::path m_outside = m_folder.Path() / "outside";
    Paths::PathProviderImpl m_paths;
    // Shared with the manager, so the tests see its changes to the cache directly.
    std::shared_ptr<QEL::Models::QELCache> m_cache = std::make_shared<QEL::Models::QELCache>(
        std::make_shared<FileSystem>(), (m_folder.Path() / "cache.dat").wstring());
    InstallationManagerImpl m_manager{m_cache, RuntimePathProvider::Create(&m_paths)};
    TestSupport::TestLog m_log;
};

TEST_F(InstallationManagerTest, RemovesTheRuntimeItsProfileAndItsCacheEntries)
{
    InstallRuntime("20.1.1.1");
    InstallRuntime("20.1.1.2");
    // Leaves the second runtime without a profile, to show below that this does not stop its
    // removal.
    fs::remove_all(m_profiles / "20.1.1.2");

    ASSERT_FALSE(Remove("20.1.1.1").has_error());
    EXPECT_FALSE(fs::exists(m_runtimes / "20.1.1.1"));
    EXPECT_FALSE(fs::exists(m_profiles / "20.1.1.1"));
    EXPECT_FALSE(IsCached("20.1.1.1"));
    // The other version must survive the removal of its neighbour.
    EXPECT_TRUE(fs::exists(Executable("20.1.1.2")));
    EXPECT_TRUE(fs::exists(m_folder.Path() / "cache.dat")) << "the cache is saved";

    ASSERT_FALSE(Remove("20.1.1.2").has_error()) << "a missing profile is only a warning";
    EXPECT_EQ(m_log.Count("INSTALLATION_MANAGER | VoidOrError Error: Failed to remove runtime profile directory: "
                          "Error removing '" +
                  (m_profiles / "20.1.1.2").string() + "': Path does not exist"),
        1);
    EXPECT_FALSE(fs::exists(m_runtimes / "20.1.1.2"));
    EXPECT_TRUE(fs::exists(m_runtimes)) << "only the version's folder goes";
}

// Breaks three runtimes in different ways: the executable is missing, it is a folder, or the
// version itself is a plain file. The error names the executable's path each time, so the
// executable is the first thing the removal of the installation tries to delete.
TEST_F(InstallationManagerTest, AFailedStepStopsTheRemoval)
{
    InstallRuntime("30.0.0.1");
    fs::remove(Executable("30.0.0.1"));
    InstallRuntime("30.0.0.2");
    fs::remove(Executable("30.0.0.2"));
    fs::create_directory(Executable("30.0.0.2"));
    TestSupport::WriteFileTextInNewFolders(m_runtimes / "30.0.0.3", "a file");

    const struct {
        std::string version;
        std::string error;
    } cases[] = {
        {"30.0.0.1",
            "Failed to remove runtime installation directory: Error removing '" + Executable("30.0.0.1").string() +
                "': Path does not exist"},
        {"30.0.0.2",
            "Failed to remove runtime installation directory: Error removing '" + Executable("30.0.0.2").string() +
                "': Path is a directory"},
        {"30.0.0.3",
            "Failed to remove runtime installation directory: Error removing '" + Executable("30.0.0.3").string() +
                "': Path does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const util::VoidOrError removed = Remove(c.version);
        ASSERT_TRUE(removed.has_error());
        EXPECT_EQ(removed.get_error(), c.error);
    }
    EXPECT_TRUE(fs::exists(m_runtimes / "30.0.0.1"));
    // The cache entry has to outlive a failed removal, otherwise a runtime still on disk would no
    // longer be listed.
    EXPECT_TRUE(IsCached("30.0.0.1"));
    EXPECT_TRUE(fs::exists(m_runtimes / "30.0.0.3"));
}

TEST_F(InstallationManagerTest, NothingOutsideTheRuntimeFoldersIsRemoved)
{
    InstallRuntime("40.0.0.1");
    const fs::path macOs = Executable("40.0.0.1").parent_path();
    fs::remove_all(macOs);
    TestSupport::WriteFileTextInNewFolders(m_outside / "Corvane", "not a runtime");
    // MacOS now leads out of the runtime folder, so the executable's path resolves to the file
    // "Corvane" in the outside folder. A removal that followed the link would delete that file.
    fs::create_directory_symlink(m_outside, macOs);

    const util::VoidOrError linked = Remove("40.0.0.1");
    ASSERT_TRUE(linked.has_error());
    // Finding the text at position 0 makes this a prefix test; the rest of the message is left
    // open.
    EXPECT_EQ(linked.get_error().rfind("Failed to remove runtime installation directory: Error removing '" +
                      Executable("40.0.0.1").string() + "': Failed to remove file: Refused to clean a path",
                  0),
        0u)
        << linked.get_error();
    EXPECT_TRUE(fs::exists(m_outside / "Corvane"));
    EXPECT_TRUE(IsCached("40.0.0.1"));

    // Joined to the profiles folder, "" gives that folder itself and ".." gives its parent, so a
    // bad version has to be refused before anything is deleted.
    for (const std::string invalid : {"", "..", "not.a.version"}) {
        SCOPED_TRACE(invalid);
        const util::VoidOrError refused = Remove(invalid);
        ASSERT_TRUE(refused.has_error());
        EXPECT_EQ(refused.get_error(), "Invalid runtime version");
    }
    EXPECT_TRUE(fs::exists(m_runtimes / "40.0.0.1"));
    EXPECT_TRUE(fs::exists(m_profiles)) << "an invalid version names the profiles folder itself";
    EXPECT_TRUE(fs::exists(m_runtimes / "40.0.0.1/Corvane.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(m_outside / "marker"));
}

// An older version installed runtimes with the folder modes their archives
// stored, the owner's access taken away included; such a runtime is removed
// whole all the same, and what a link in it points at keeps its mode.
TEST_F(InstallationManagerTest, ARuntimeWhoseFoldersLackTheOwnersAccessIsRemoved)
{
    InstallRuntime("50.0.0.1");
    const fs::path version = m_runtimes / "50.0.0.1";
    const fs::path contents = version / "Corvane.app/Contents";
    TestSupport::WriteFileTextInNewFolders(contents / "Resources/locked/closed/large.bin", "data");
    // A link inside the locked folder, to show that restoring access in the runtime does not reach
    // through it to the outside folder.
    fs::create_directory_symlink(m_outside, contents / "Resources/locked/out");
    m_folder.HandOver();
    // Mode 0 shuts a folder completely, 0500 lets the owner list and enter it but not delete
    // entries, and 0100 only lets the owner pass through. The outside folder gets 0500 as well, so
    // a change made through the link would show.
    for (const auto& [folder, mode] : std::initializer_list<std::pair<fs::path, fs::perms>>{
             {contents / "Resources/locked/closed", fs::perms(0)},
             {contents / "Resources/locked", fs::perms(0500)},
             {contents / "MacOS", fs::perms(0500)},
             {contents, fs::perms(0100)},
             {version, fs::perms(0500)},
             {m_outside, fs::perms(0500)},
         }) {
        fs::permissions(folder, mode);
    }

    // Runs without privileges because root ignores these permission bits, and the test would then
    // pass without the modes being dealt with. The outcome comes back as a number, and the error
    // text goes to stderr.
    const int result = TestSupport::RunUnprivileged([this] {
        const util::VoidOrError removed = Remove("50.0.0.1");
        if (removed.has_error()) {
            std::fprintf(stderr, "%s\n", removed.get_error().c_str());
            return 1;
        }
        return IsCached("50.0.0.1") ? 2 : 0;
    });
    EXPECT_EQ(result, 0) << "1: the removal failed, 2: the cache still lists the version";
    EXPECT_FALSE(fs::exists(version));
    // Still 0500, so the removal deleted the link without changing the mode of its target.
    EXPECT_EQ(fs::status(m_outside).permissions() & fs::perms::all, fs::perms(0500));
    EXPECT_TRUE(fs::exists(m_outside / "marker"));
    // Gives the owner full access again, so that the test folder can be cleaned up.
    fs::permissions(m_outside, fs::perms(0700));
    // Needed only after a failed removal. The version folder must be opened up before it can be
    // walked, and each subfolder gets its access back before the iterator steps into it.
    if (fs::exists(version)) {
        fs::permissions(version, fs::perms(0700));
        for (const auto& entry : fs::recursive_directory_iterator(version)) {
            // is_directory follows links, so the second test is what keeps the link to the outside
            // folder from being treated as a folder of the runtime.
            if (entry.is_directory() && !entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms(0700));
            }
        }
    }
}

}  // namespace
}  // namespace Runtime
