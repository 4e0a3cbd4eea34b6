// Two users of one machine run the program in turn, each with a home of its
// own, sharing the folder of fixed-name files as they share /tmp: what one
// user's copy leaves there never keeps the other's from becoming the primary
// instance, and while one user's copy runs, the other's says who holds the
// message bus.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProgramCopies.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "Unprivileged.h"
#include "platform/Folders/Folders.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;

// One user's surroundings and copy of the program.
struct User {
    const char* name;
    TestSupport::ProgramRuns& runs;
    fs::path bundle;
};

class TwoUsersTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a second user can only be played by root";
        }
        // Copies of one program, run by two users.
        const std::string identifier = TestSupport::UniqueBundleIdentifier();
        for (User* user : {&m_root, &m_nobody}) {
            user->bundle = TestSupport::ProgramRuns::CopyBundle(user->runs.Home() / "Apps", identifier);
            // A copy that fails to reach a primary instance takes over at once.
            user->runs.Configuration().SetInt("Settings", "numberOfDelegationRetries", 0);
            user->runs.Configuration().SetText(
                "Settings/Deployment", "qelInstallDirectory", user->bundle.parent_path().string());
        }
        m_nobody.runs.SetUnprivileged(true);
        // The shared folder is root's, open to all and sticky, as /tmp is.
        ASSERT_EQ(chown(Shared().c_str(), 0, 0), 0);
        fs::permissions(Shared(), fs::perms(01777));
        m_root.runs.SetVariable(Platform::Folders::kFixedTemporaryTestVariable, Shared().string());
    }

    fs::path Shared() const { return m_nobody.runs.FixedTemporaryFolder(); }
    fs::path Bus() const { return Shared() / "CorvaneQEL_Messaging"; }

    // A run that installs nothing and ends through the shutdown sequence.
    static TestSupport::ProgramRun& RunToNormalEnd(User& user)
    {
        TestSupport::ProgramRun& run = user.runs.Start({"--no-ui", "--only-self-install"}, user.bundle);
        EXPECT_TRUE(run.WaitForExit(kRunTimeoutMs)) << user.name;
        EXPECT_EQ(run.ExitStatus(), 3) << user.name << "\n" << user.runs.ProgramLog();
        return run;
    }

    // A run for an application whose manifest never comes: it keeps running
    // until it is terminated.
    static TestSupport::ProgramRun& StartWaiting(User& user)
    {
        return user.runs.Start(
            {"--no-ui", "--disable-self-install", "--config=" + user.runs.Server().HttpUrl("/stall")}, user.bundle);
    }

    // A waiting run, once it listens on the bus.
    TestSupport::ProgramRun& StartListening(User& user)
    {
        TestSupport::ProgramRun& run = StartWaiting(user);
        EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return fs::exists(Bus()) || !run.IsRunning(); }, kTimeout));
        EXPECT_TRUE(run.IsRunning()) << user.name << "\n" << user.runs.ProgramLog();
        return run;
    }

    static void ExpectPrimary(const User& user)
    {
        const std::string log = user.runs.ProgramLog();
        EXPECT_THAT(log, HasSubstr("INFO | GENERAL | <- Primary QEL\n")) << user.name;
        EXPECT_THAT(log, Not(HasSubstr("Internal error: Expected to be primary QEL"))) << user.name;
    }

    TestSupport::ProgramRuns m_rootRuns;
    TestSupport::ProgramRuns m_nobodyRuns;
    User m_root{"root", m_rootRuns, {}};
    User m_nobody{"nobody", m_nobodyRuns, {}};
};

TEST_F(TwoUsersTest, EachUserBecomesPrimaryAfterTheOthersCopyEnded)
{
    for (User* user : {&m_root, &m_nobody, &m_root}) {
        SCOPED_TRACE(user->name);
        RunToNormalEnd(*user);
        ExpectPrimary(*user);
        EXPECT_FALSE(fs::exists(Bus()));
    }
}

TEST_F(TwoUsersTest, EachUserBecomesPrimaryAfterTheOthersCopyWasTerminated)
{
    for (User* user : {&m_root, &m_nobody, &m_root}) {
        SCOPED_TRACE(user->name);
        TestSupport::ProgramRun& run = StartListening(*user);
        ExpectPrimary(*user);
        ASSERT_TRUE(run.Signal(SIGTERM));
        ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
        EXPECT_EQ(run.ExitStatus(), 0);
        EXPECT_FALSE(fs::exists(Bus()));
    }
}

// One user at a time: the bus address is shared.
TEST_F(TwoUsersTest, AnotherUsersCopyNamesTheUserWhoHoldsTheBus)
{
    TestSupport::ProgramRun& primary = StartListening(m_root);
    TestSupport::ProgramRun& other = StartWaiting(m_nobody);
    ASSERT_TRUE(other.WaitForExit(kRunTimeoutMs));
    EXPECT_EQ(other.ExitStatus(), 100);
    EXPECT_THAT(m_nobody.runs.ProgramLog(),
        HasSubstr("ERROR | UNIX_SOCKET | Refusing to replace " + Bus().string() +
            ": it is not a socket of this user; it belongs to user root (uid 0)"));
    EXPECT_TRUE(primary.IsRunning());
}

}  // namespace
