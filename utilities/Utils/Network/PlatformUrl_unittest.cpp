#include "Utils/Network/PlatformUrl.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace Utils::Network {
namespace {

TEST(PlatformUrlTest, SplitsUrlsIntoProperties)
{
    // One URL with every property: "%40" and "%20" are decoded, the path loses its last slash, and
    // the fragment appears nowhere in the result.
    const auto parts = StringToPlatformUrl("https://u%40x:p@h:8443/a%20b/c/?x=1#f");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "h");
    EXPECT_EQ(parts->path, "/a b/c");
    EXPECT_EQ(parts->query, "x=1");
    EXPECT_EQ(parts->user, "u@x");
    EXPECT_EQ(parts->password, "p");
    EXPECT_EQ(parts->port, 8443u);

    // The opposite case: brackets are dropped from the host, "/" survives the slash rule, and
    // whatever the URL lacks is absent rather than empty.
    const auto bare = StringToPlatformUrl("http://[::1]/");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->host, "::1");
    EXPECT_EQ(bare->path, "/");
    EXPECT_FALSE(bare->query.has_value());
    EXPECT_FALSE(bare->user.has_value());
    EXPECT_FALSE(bare->password.has_value());
    EXPECT_EQ(bare->port, 0u);

    const auto file = StringToPlatformUrl("file:///tmp/x");
    ASSERT_TRUE(file.has_value());
    // Present but empty, in contrast to the mailto URL below, whose host is absent.
    EXPECT_EQ(file->host, "");
    EXPECT_EQ(file->path, "/tmp/x");

    const auto mailto = StringToPlatformUrl("mailto:a@b");
    ASSERT_TRUE(mailto.has_value());
    EXPECT_FALSE(mailto->host.has_value());

    EXPECT_FALSE(StringToPlatformUrl("/Users/a/app.json").has_value());
    EXPECT_FALSE(StringToPlatformUrl("").has_value());
    EXPECT_FALSE(StringToPlatformUrl("https://h/%FF").value().path.has_value()) << "not UTF-8 once decoded";
}

TEST(PlatformUrlTest, TheAuthorityOfAnySchemeIsSplit)
{
    // The program's own link schemes are unknown to the URL library.
    const auto link = StringToPlatformUrl("cvns://SYSTEM-APPS/a%20b/c/?$$x=1&y=2#f");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->scheme, "cvns");
    EXPECT_EQ(link->host, "SYSTEM-APPS");
    EXPECT_EQ(link->path, "/a b/c");
    EXPECT_EQ(link->query, "$$x=1&y=2");
    EXPECT_FALSE(link->user.has_value());
    EXPECT_EQ(link->port, 0u);

    // Nothing follows the port, so the path is absent and not "/".
    const auto full = StringToPlatformUrl("cvn://u%40x:p@h:8081");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->host, "h");
    EXPECT_FALSE(full->path.has_value());
    EXPECT_EQ(full->user, "u@x");
    EXPECT_EQ(full->password, "p");
    EXPECT_EQ(full->port, 8081u);

    // Neither text has an authority: the first lacks "//" and the second has a third "/" straight
    // after it. Both are still URLs, only without a host.
    for (const char* text : {"cvns:system-apps/notes", "cvns:///notes"}) {
        const auto noHost = StringToPlatformUrl(text);
        ASSERT_TRUE(noHost.has_value()) << text;
        EXPECT_FALSE(noHost->host.has_value()) << text;
    }
}

TEST(PlatformUrlTest, FileTextThatIsNoUrlBecomesAFileUrl)
{
    const auto parts = StringToPlatformUrl("file://a%b/x");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, "file");
    ASSERT_TRUE(parts->path.has_value());
    // The text is taken as a relative path, so the start depends on the working directory and only
    // the end can be compared.
    EXPECT_TRUE(parts->path->ends_with("/a%b/x")) << *parts->path;
}

TEST(PlatformUrlTest, BuildsFileUrls)
{
    TestSupport::TempFolder folder;
    const std::string root = folder.Path().string();
    std::filesystem::create_directory(folder.Path() / "dir");
    std::ofstream(folder.Path() / "a b.json") << "{}";

    EXPECT_EQ(FileUrlFromPath("/tmp/a b.json"), "file:///tmp/a%20b.json");
    // The two UTF-8 bytes of the accented letter are escaped one by one. "#" and "?" must be
    // escaped too, or they would start a fragment or a query.
    EXPECT_EQ(FileUrlFromPath("/x/caf\xc3\xa9#?%"), "file:///x/caf%C3%A9%23%3F%25");
    EXPECT_EQ(FileUrlFromPath(root + "/dir"), "file://" + root + "/dir/");
    // A slash already there is not doubled.
    EXPECT_EQ(FileUrlFromPath(root + "/dir/"), "file://" + root + "/dir/");
    EXPECT_EQ(FileUrlFromPath(root + "/a b.json"), "file://" + root + "/a%20b.json");

    // The working directory belongs to the whole process, so it is saved here and restored before
    // the results are compared. getcwd allocates the text, which is freed below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const std::string relative = FileUrlFromPath("dir");
    const std::string empty = FileUrlFromPath("");
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    // Holds only if the folder's path is spelled as getcwd reports it, with symbolic links
    // resolved.
    EXPECT_EQ(relative, "file://" + root + "/dir/");
    EXPECT_EQ(empty, "file://" + root + "/");
}

}  // namespace
}  // namespace Utils::Network
