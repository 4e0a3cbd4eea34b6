/*
 * Checks the folder lookups by setting environment variables for the length of a scope and
 * comparing the paths returned. Where HOME gives no usable path, the expected value is read from
 * the password database at run time, so no account name is fixed in the tests. The redirection
 * checks need a build with QEL_TEST_HOOKS.
 */
#include "platform/Folders/Folders.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace Platform::Folders {
namespace {

using TestSupport::ScopedEnvironment;

std::string PasswordHome()
{
    // Looks up the effective user, the same one the tested fallback uses.
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_dir : "";
}

TEST(FoldersTest, UserFoldersFollowTheEnvironment)
{
    struct Case {
        const char* home;
        const char* dataHome;
        std::string expectedHome;
        std::string expectedSupport;
        std::string expectedConfiguration;
    };
    // The second row shows that a trailing slash in HOME is kept by Home() but not doubled in the
    // paths below it; the third, that a relative XDG value gives way to the home folder.
    const Case cases[] = {
        {"/h/u", "/d/share", "/h/u", "/d/share", "/d/share"},
        {"/h/u/", nullptr, "/h/u/", "/h/u/.local/share", "/h/u/.config"},
        {"/h/u", "relative/share", "/h/u", "/h/u/.local/share", "/h/u/.config"},
        {"", "", PasswordHome(), PasswordHome() + "/.local/share", PasswordHome() + "/.config"},
        {nullptr, nullptr, PasswordHome(), PasswordHome() + "/.local/share", PasswordHome() + "/.config"},
    };
    for (const Case& c : cases) {
        // Each case sets the data and the configuration folder alike.
        ScopedEnvironment environment(
            {{"HOME", c.home}, {"XDG_DATA_HOME", c.dataHome}, {"XDG_CONFIG_HOME", c.dataHome}});
        EXPECT_EQ(Home(), c.expectedHome) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(UserApplicationSupport(), c.expectedSupport) << (c.dataHome ? c.dataHome : "(unset)");
        EXPECT_EQ(UserConfiguration(), c.expectedConfiguration) << (c.dataHome ? c.dataHome : "(unset)");
    }
    ScopedEnvironment environment({{"HOME", "/h/u"}});
    EXPECT_EQ(UserApplications(), "/h/u/Applications");
}

TEST(FoldersTest, MachineFolderIgnoresXdgConfigDirs)
{
    // The redirection is unset here, or a value from the surrounding environment could replace
    // /etc/xdg in a test build.
    ScopedEnvironment environment(
        {{"XDG_CONFIG_DIRS", "/home/mallory/policy"}, {kMachineAppSupportTestVariable, nullptr}});
    EXPECT_EQ(MachineApplicationSupport(), "/etc/xdg");
}

TEST(FoldersTest, TestBuildsRedirectTheMachineFolder)
{
#ifndef QEL_TEST_HOOKS
    GTEST_SKIP() << "test-only redirections exist in Debug builds only";
#endif
    ScopedEnvironment environment({{kMachineAppSupportTestVariable, "/tmp/machine"}});
    EXPECT_EQ(MachineApplicationSupport(), "/tmp/machine");
    // Set while the absolute value is still in scope: a relative one must lead back to the fixed
    // folder.
    ScopedEnvironment relative({{kMachineAppSupportTestVariable, "tmp/machine"}});
    EXPECT_EQ(MachineApplicationSupport(), "/etc/xdg");
}

TEST(FoldersTest, FixedTemporaryIsTmpUnlessATestRedirectsIt)
{
    ScopedEnvironment unset({{kFixedTemporaryTestVariable, nullptr}});
    EXPECT_EQ(FixedTemporary(), "/tmp");
#ifdef QEL_TEST_HOOKS
    ScopedEnvironment redirected({{kFixedTemporaryTestVariable, "/work/t1"}});
    EXPECT_EQ(FixedTemporary(), "/work/t1");
    ScopedEnvironment relative({{kFixedTemporaryTestVariable, "work/t1"}});
    EXPECT_EQ(FixedTemporary(), "/tmp");
#endif
}

}  // namespace
}  // namespace Platform::Folders
