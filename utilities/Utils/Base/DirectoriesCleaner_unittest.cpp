/*
 * Runs the cleaner against real folders, files and symbolic links on disk and checks both its
 * answer and what is left afterwards. The fixture gives every test a root folder with one allowed
 * folder, "profile", inside it, so a path can lie inside the allowed folder, beside it or above
 * it. Tests build entries there, list them in a cleaner and run the pass. Refusals are compared by
 * their full error text, so rewording a message in the cleaner breaks these tests.
 */
#include "Utils/Base/DirectoriesCleaner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Unprivileged.h"
#include "Utils/Base/FileUtil.h"

namespace Base {
namespace {

class DirectoriesCleanerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(CreateDirectory(m_allowed).has_error()); }

    FilePath MakeFolder(const std::string& relative, bool withEntry)
    {
        const FilePath folder = m_allowed.Append(relative);
        EXPECT_FALSE(CreateDirectory(folder).has_error());
        if (withEntry) {
            // The temporary stream is closed at the end of this statement, so the entry is on disk
            // before the folder is returned.
            std::ofstream(folder.Append("entry").value()) << "x";
        }
        return folder;
    }

    // Allows "profile" alone and forbids nothing; tests add their own entries and forbidden
    // folders to the copy they get.
    DirectoriesCleaner Cleaner() const
    {
        DirectoriesCleaner cleaner;
        cleaner.AddAllowedFolder(m_allowed);
        return cleaner;
    }

    // The test's own folder, where an unprivileged check can reach it
    // whatever the temporary folder's mode.
    TestSupport::UnprivilegedFolder m_folder{TestSupport::UnprivilegedFolder::Owner::ThisProcess};
    const FilePath m_root{m_folder.Path().string()};
    // Members are initialised in the order declared: this path is built from m_root, which is
    // built from m_folder, so the three must keep this order.
    const FilePath m_allowed = m_root.Append("profile");
};

TEST_F(DirectoriesCleanerTest, DeleteIfEmptyKeepsOnlyFoldersWithEntries)
{
    const FilePath fullKept = MakeFolder("fullKept", true);
    const FilePath fullRemoved = MakeFolder("fullRemoved", true);
    const FilePath emptyA = MakeFolder("emptyA", false);
    const FilePath emptyB = MakeFolder("emptyB", false);
    const FilePath file = m_allowed.Append("file");
    std::ofstream(file.value()) << "content";

    DirectoriesCleaner cleaner = Cleaner();
    cleaner.AddDirectory(m_allowed.Append("missing"), false);
    cleaner.AddDirectory(fullKept, true);
    cleaner.AddDirectory(fullRemoved, false);
    cleaner.AddDirectory(emptyA, true);
    cleaner.AddDirectory(emptyB, false);
    // The flag concerns folders only: this file has content and is still removed.
    cleaner.AddDirectory(file, true);
    // A duplicate on purpose: the first entry has already removed the folder, so this one is
    // skipped as missing instead of failing the pass.
    cleaner.AddDirectory(fullRemoved, false);
    ASSERT_FALSE(cleaner.Clean().has_error());

    EXPECT_TRUE(PathExists(fullKept.Append("entry")));
    for (const FilePath& gone : {fullRemoved, emptyA, emptyB, file}) {
        EXPECT_FALSE(PathExists(gone)) << gone;
    }
    EXPECT_FALSE(cleaner.Clean().has_error()) << "a second pass skips what is gone";
    EXPECT_FALSE(DirectoriesCleaner().Clean().has_error());
}

TEST_F(DirectoriesCleanerTest, PathsOutsideTheAllowedFoldersAreRefused)
{
    const FilePath outside = m_root.Append("outside");
    ASSERT_FALSE(CreateDirectory(outside).has_error());
    std::ofstream(outside.Append("keep").value()) << "x";
    const FilePath link = m_allowed.Append("link");
    ASSERT_EQ(symlink(outside.value().c_str(), link.value().c_str()), 0);

    // Four ways to be outside: directly, through "..", through a link that itself lies in the
    // allowed folder, and as the parent that holds the allowed folder.
    for (const FilePath& path : {outside, m_allowed.Append("../outside"), link, m_root}) {
        DirectoriesCleaner cleaner = Cleaner();
        cleaner.AddDirectory(path, false);
        const util::VoidOrError result = cleaner.Clean();
        ASSERT_TRUE(result.has_error()) << path;
        // The message quotes the path as it was added, not as resolved: for the link it names
        // "link", not "outside".
        EXPECT_EQ(result.get_error(),
            "Refused to clean a path '" + path.value() + "': it does not lie inside a folder allowed for cleaning");
    }
    DirectoriesCleaner noneAllowed;
    noneAllowed.AddDirectory(MakeFolder("inside", false), false);
    EXPECT_TRUE(noneAllowed.Clean().has_error());

    EXPECT_TRUE(PathExists(outside.Append("keep")));
    EXPECT_TRUE(PathExists(link));
    EXPECT_TRUE(PathExists(m_allowed.Append("inside")));
}

TEST_F(DirectoriesCleanerTest, ForbiddenFoldersAreNeverTouched)
{
    const FilePath data = MakeFolder("Corvane/qel", true);
    const FilePath sibling = MakeFolder("Corvane/sibling", true);
    const FilePath link = m_allowed.Append("linkToData");
    ASSERT_EQ(symlink(data.value().c_str(), link.value().c_str()), 0);

    // The forbidden folder is reached as itself, from inside, from two folders above it, through a
    // link and through "..".
    for (const FilePath& path : {data, data.Append("entry"), m_allowed.Append("Corvane"), m_allowed, link,
             m_allowed.Append("Corvane/sibling/../qel")}) {
        DirectoriesCleaner cleaner = Cleaner();
        cleaner.AddForbiddenFolder(data);
        // A forbidden folder that does not exist must neither fail the pass with another error nor
        // weaken the other forbidden folder.
        cleaner.AddForbiddenFolder(m_root.Append("runtimes-not-made-yet"));
        cleaner.AddDirectory(path, false);
        const util::VoidOrError result = cleaner.Clean();
        ASSERT_TRUE(result.has_error()) << path;
        EXPECT_EQ(result.get_error(),
            "Refused to clean a path '" + path.value() + "': it is, holds or lies inside a folder never cleaned");
    }
    EXPECT_TRUE(PathExists(data.Append("entry")));

    // Forbidding "Corvane/qel" protects its parent from removal, but not the other folders in that
    // parent.
    DirectoriesCleaner cleaner = Cleaner();
    cleaner.AddForbiddenFolder(data);
    cleaner.AddDirectory(sibling, false);
    EXPECT_FALSE(cleaner.Clean().has_error());
    EXPECT_FALSE(PathExists(sibling));
}

TEST_F(DirectoriesCleanerTest, AllowedFoldersAreComparedAfterResolvingLinks)
{
    const FilePath alias = m_root.Append("alias");
    ASSERT_EQ(symlink(m_allowed.value().c_str(), alias.value().c_str()), 0);
    const FilePath cache = MakeFolder("cache", true);

    DirectoriesCleaner cleaner;
    cleaner.AddAllowedFolder(alias);
    cleaner.AddDirectory(m_root.Append("profile/./cache"), false);
    // Removed only because the entry before it took "cache", the sole thing inside; in the
    // opposite order the folder would be kept as not empty.
    cleaner.AddDirectory(m_allowed, true);
    ASSERT_FALSE(cleaner.Clean().has_error());
    EXPECT_FALSE(PathExists(cache));
    EXPECT_FALSE(PathExists(m_allowed)) << "an allowed folder may itself be removed";
}

TEST_F(DirectoriesCleanerTest, FirstFailureEndsThePass)
{
    const FilePath first = MakeFolder("first", true);
    const FilePath unreadable = MakeFolder("unreadable", true);
    const FilePath third = MakeFolder("third", true);
    // With mode 0 the folder cannot be listed, so the pass fails at this second entry. The wider
    // modes below let another user reach the folders and remove "first" with its entry.
    ASSERT_EQ(chmod(unreadable.value().c_str(), 0), 0);
    ASSERT_EQ(chmod(m_allowed.value().c_str(), 0777), 0);
    ASSERT_EQ(chmod(first.value().c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_root.value().c_str(), 0755), 0);

    DirectoriesCleaner cleaner = Cleaner();
    cleaner.AddDirectory(first, false);
    cleaner.AddDirectory(unreadable, false);
    cleaner.AddDirectory(third, false);
    // Root ignores permission bits, so the pass has to run without privileges for mode 0 to stop
    // it. The lambda reports through its number: 0 when the expected error came, 1 otherwise.
    const int result = TestSupport::RunUnprivileged([&] {
        const util::VoidOrError cleaned = cleaner.Clean();
        const bool reported = cleaned.has_error() &&
            cleaned.get_error() == "Failed to check if empty '" + unreadable.value() + "': is_empty: Permission denied";
        return reported ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(PathExists(first));
    EXPECT_TRUE(PathExists(unreadable));
    EXPECT_TRUE(PathExists(third.Append("entry")));
    // Gives the owner access again, since an ordinary user cannot empty a folder of mode 0.
    chmod(unreadable.value().c_str(), 0700);
}

}  // namespace
}  // namespace Base
