/*
 * Runs the cleaner service on real files in a temporary folder, with a real process registry
 * driving it. The fixture builds the folder tree anew for each test. The tests announce a process,
 * add cleaners for it, report it stopped, and then look at which files are left and what was
 * logged. One test covers when and how often a cleaner runs, the other which paths it refuses.
 */
#include "Runtime/RuntimeProcessDirectoriesCleanerImpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "BusPeer.h"
#include "FileText.h"
#include "Runtime/RuntimeProcessRegistryImpl.h"
#include "TempFolder.h"
#include "TestLog.h"

namespace Runtime {
namespace {

namespace fs = std::filesystem;

// Its text is the name of the m_profile folder, which makes that folder the one allowed for
// processes started with this version.
const Base::FixedVersion kVersion(20, 1, 1, 1);

// The folders of a user's runtimes as the program lays them out: the
// profiles and the user data in Application Support/"Corvane" with the
// program's data folder inside it, the runtimes elsewhere.
class RuntimeProcessDirectoriesCleanerTest : public ::testing::Test {
protected:
    RuntimeProcessDirectoriesCleanerTest()
    {
        // Writing a file also creates the folders above it, so this list of files lays out the
        // whole tree.
        for (const fs::path& file : {m_profile / "Cache/entry", m_profile / "Other/entry", m_userData / "tmp/entry",
                 m_programData / "cache.dat", m_runtimes / "20.1.1.1/Corvane.app/entry", m_outside / "marker",
                 m_profiles / "20.1.1.2/entry"}) {
            TestSupport::WriteFileTextInNewFolders(file, "x");
        }
        // The link itself lies inside the allowed profile folder while its target does not, so
        // only resolving it shows that the path leads out.
        fs::create_directory_symlink(m_outside, m_profile / "LinkOut");
    }
    // The body runs before the members are destroyed, so the registry is still alive when the
    // cleaner leaves its observers.
    ~RuntimeProcessDirectoriesCleanerTest() override { m_cleaner.Shutdown(); }

    // Each pair is a path and its deleteIfEmpty flag: with false the folder goes together with its
    // contents, with true it goes only if it has no entries.
    std::unique_ptr<Base::DirectoriesCleaner> Cleaner(std::initializer_list<std::pair<fs::path, bool>> entries) const
    {
        auto cleaner = std::make_unique<Base::DirectoriesCleaner>();
        for (const auto& [path, deleteIfEmpty] : entries) {
            cleaner->AddDirectory(Base::FilePath(path.string()), deleteIfEmpty);
        }
        return cleaner;
    }

    // The registry tells its observers synchronously, so the cleaner's run is over when this
    // returns and the files can be checked at once.
    void Stop(util::SerializableProcessId pid)
    {
        m_registry.NotifyProcessStateChanged(pid, Process::ProcessState::Stopped);
    }

    // The order of the members matters: the paths are built from m_folder and from one another,
    // and m_cleaner follows m_registry because it registers there on construction.
    TestSupport::TempFolder m_folder;
    const fs::path m_userData = m_folder.Path() / "share/Corvane";
    const fs::path m_programData = m_userData / "qel";
    const fs::path m_profiles = m_folder.Path() / "share/cache";
    const fs::path m_profile = m_profiles / "20.1.1.1";
    const fs::path m_runtimes = m_folder.Path() / "Corvane/runtime";
    const fs::path m_outside = m_folder.Path() / "outside";
    TestSupport::TestLog m_log;
    RuntimeProcessRegistryImpl m_registry;
    RuntimeProcessDirectoriesCleanerImpl m_cleaner{&m_registry,
        {Base::FilePath(m_profiles.string()), Base::FilePath(m_userData.string()),
            Base::FilePath(m_programData.string()), Base::FilePath(m_runtimes.string())}};
};

TEST_F(RuntimeProcessDirectoriesCleanerTest, ACleanerRunsOnceWhenItsRuntimeStops)
{
    std::optional<TestSupport::BusPeer> runtime((m_folder.Path() / "runtime.sock").string());
    ASSERT_TRUE(runtime->IsReady());
    const util::SerializableProcessId pid(runtime->Pid());
    m_registry.NotifyProcessStarted(pid, kVersion);
    m_cleaner.AddCleanerForProcessId(pid, Cleaner({{m_profile / "Cache", false}}));
    // The two cleaners name different folders, so the files left after the stop show which of them
    // ran.
    m_cleaner.AddCleanerForProcessId(pid, Cleaner({{m_profile / "Other", true}, {m_userData / "tmp", false}}));
    EXPECT_EQ(m_log.Count("AddCleanerForProcessId - The cleaner already added for process id " + pid.ToHexString()), 1);
    m_registry.NotifyProcessStateChanged(pid, Process::ProcessState::Stopping);
    EXPECT_TRUE(fs::exists(m_userData / "tmp")) << "nothing runs before the process has stopped";

    runtime.reset();
    Stop(pid);
    EXPECT_TRUE(fs::exists(m_profile / "Cache")) << "the replaced cleaner never runs";
    EXPECT_TRUE(fs::exists(m_profile / "Other/entry")) << "deleteIfEmpty keeps a folder with entries";
    EXPECT_FALSE(fs::exists(m_userData / "tmp"));

    // The folder is made again and the same process id starts and stops a second time. The cleaner
    // was erased after its first run, so nothing is left to delete the folder.
    TestSupport::WriteFileTextInNewFolders(m_userData / "tmp/entry", "x");
    m_registry.NotifyProcessStarted(pid, kVersion);
    Stop(pid);
    EXPECT_TRUE(fs::exists(m_userData / "tmp")) << "a cleaner runs once";

    // The registry was never told of the test's own process, so this cleaner is dropped at once.
    // Starting and stopping that id afterwards shows that it was not kept for later.
    m_cleaner.AddCleanerForProcessId(util::SerializableProcessId(getpid()), Cleaner({{m_userData / "tmp", false}}));
    EXPECT_EQ(m_log.Count("AddCleanerForProcessId - No runtime process with id " +
                  util::SerializableProcessId(getpid()).ToHexString() + " is watched; its cleaner is dropped"),
        1);
    m_registry.NotifyProcessStarted(util::SerializableProcessId(getpid()), kVersion);
    Stop(util::SerializableProcessId(getpid()));
    EXPECT_TRUE(fs::exists(m_userData / "tmp"));
}

TEST_F(RuntimeProcessDirectoriesCleanerTest, NothingOutsideTheRuntimesOwnFoldersIsDeleted)
{
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"a link out", m_profile / "LinkOut"},
        {"a .. escape", m_profile / "../../../outside"},
        {"another version's profile", m_profiles / "20.1.1.2"},
        {"the program's data folder", m_programData},
        {"a folder holding it", m_userData},
        {"inside it", m_programData / "cache.dat"},
        {"the runtimes", m_runtimes / "20.1.1.1"},
    };
    // Raised before use, so the seven cases get ids 101 to 107. The id is part of the log text,
    // which lets each case count its own line only.
    int pid = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const util::SerializableProcessId id(++pid);
        m_registry.NotifyProcessStarted(id, kVersion);
        // The refused path is added first and a permitted one second, so the second shows whether
        // the pass went on.
        m_cleaner.AddCleanerForProcessId(id, Cleaner({{c.path, false}, {m_profile / "Cache", false}}));
        Stop(id);
        EXPECT_EQ(m_log.Count("Error when cleaning up directories for process " + id.ToHexString() +
                      ": Refused to clean a path '" + c.path.string() + "'"),
            1);
        EXPECT_TRUE(fs::exists(m_profile / "Cache")) << "a refusal ends the pass";
    }
    // The log proves only that a refusal was reported; these files prove that the contents are
    // still there.
    for (const fs::path& kept : {m_outside / "marker", m_programData / "cache.dat", m_profiles / "20.1.1.2/entry",
             m_runtimes / "20.1.1.1/Corvane.app/entry"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
}

}  // namespace
}  // namespace Runtime
