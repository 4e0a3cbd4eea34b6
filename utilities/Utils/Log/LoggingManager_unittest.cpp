/*
 * Runs LoggingManager against real files in a temporary folder and checks what it leaves on disk.
 * The logging tests put an old log in place where one matters, call Init, stream records through
 * QEL_LOG and read the file back line by line. The logger behind QEL_LOG belongs to the whole
 * process, not to a manager, so it has to be unregistered before another test or case sets up its
 * own file. The remaining tests cover the folder paths, the pruning of zip files and the removal
 * of deprecated logs.
 */
#include "Utils/Log/LoggingManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Log/QelLog.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives no lines, so callers check the count before they index.
std::vector<std::string> Lines(const fs::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class LoggingManagerTest : public testing::Test {
protected:
    // A destructor's body runs before the members are destroyed, so the logger is unregistered
    // while m_folder still exists.
    ~LoggingManagerTest() override { TestSupport::UnregisterQelLogger(); }

    // Before "::" only namespaces and types are looked up, so Base::FilePath still finds the
    // namespace although this method is also called Base.
    Base::FilePath Base() const { return Base::FilePath(m_folder.Path().string()); }
    fs::path LogFile() const { return m_folder.Path() / "logs" / "qel.log"; }

    TestSupport::TempFolder m_folder;
};

TEST_F(LoggingManagerTest, PrimaryStartReplacesTheFileAndWritesTheBannerInTheLineFormat)
{
    fs::create_directories(LogFile().parent_path());
    std::ofstream(LogFile()) << "previous run\n";

    LoggingManager manager(Base());
    manager.Init(true, L"", false);
    QEL_LOG(DEBUG, "TEST") << "hidden";
    QEL_LOG(WARNING, "TEST") << "shown " << 5;

    const std::vector<std::string> lines = Lines(LogFile());
    // Three start records and the warning: neither the previous run's line nor the DEBUG record
    // may be there.
    ASSERT_EQ(lines.size(), 4u);
    const std::string header =
        R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d \| )" + std::to_string(getpid()) + R"(:\S+ \| )";
    const std::string expected[] = {
        "INFO \\| Initialized qel\\.log",
        "INFO \\| LOG_MANAGER \\| Testing QEL log\\.",
        "INFO \\| LOG_MANAGER \\| -----------------------New QEL Instance-----------------------",
        "WARNING \\| TEST \\| shown 5",
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // regex_match has to cover the whole line, so extra text at either end fails too.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(header + expected[i]))) << lines[i];
    }
}

TEST_F(LoggingManagerTest, DebugModeWritesDebugRecordsAndOtherStartsAppend)
{
    fs::create_directories(LogFile().parent_path());
    std::ofstream(LogFile()) << "previous run\n";

    LoggingManager manager(Base());
    manager.Init(false, L"", true);
    QEL_LOG(DEBUG, "TEST") << "shown";

    const std::vector<std::string> lines = Lines(LogFile());
    // One old line, three start records and the DEBUG record: 1 + 3 + 1.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "previous run");
    EXPECT_NE(lines[4].find(" | DEBUG | TEST | shown"), std::string::npos) << lines[4];
}

TEST_F(LoggingManagerTest, GivenLineFormatReplacesTheStandardOne)
{
    LoggingManager manager(Base());
    manager.Init(true, L"%level: %msg", false);
    // The category is part of the message, so it appears although the format names only level and
    // message.
    QEL_LOG(ERROR, "TEST") << "caf\u00E9";
    EXPECT_EQ(Lines(LogFile()),
        (std::vector<std::string>{"INFO: Initialized qel.log", "INFO: LOG_MANAGER | Testing QEL log.",
            "INFO: LOG_MANAGER | -----------------------New QEL Instance-----------------------",
            "ERROR: TEST | caf\xC3\xA9"}));
}

TEST_F(LoggingManagerTest, FileAtTheSizeLimitIsEmptiedWhenLoggingStarts)
{
    constexpr std::uintmax_t kLimit = 20971520;
    const struct {
        std::uintmax_t size;
        const char* firstRecord;
    } cases[] = {
        {kLimit, "Initialized qel.log"},
        {kLimit - 10, "LOG_MANAGER | Testing QEL log."},
    };
    for (const auto& c : cases) {
        // The logging library keeps a file open for the life of the process:
        // each case has a file of its own.
        const fs::path base = m_folder.Path() / std::to_string(c.size);
        const fs::path file = base / "logs" / "qel.log";
        fs::create_directories(file.parent_path());
        std::ofstream(file).close();
        // Growing the file fills it with zero bytes; had they stayed, the first line could not
        // equal the record.
        fs::resize_file(file, c.size);

        LoggingManager manager(Base::FilePath(base.string()));
        manager.Init(false, L"%msg", false);
        const std::vector<std::string> lines = Lines(file);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.firstRecord) << c.size;
        EXPECT_LT(fs::file_size(file), 1000u);
        TestSupport::UnregisterQelLogger();
    }
}

TEST_F(LoggingManagerTest, LogsFolderIsMadeOnceBelowTheBase)
{
    LoggingManager manager(Base());
    EXPECT_EQ(manager.GetLogsDir(), Base().Append("logs"));
    EXPECT_TRUE(fs::is_directory(LogFile().parent_path()));
    // fs::remove throws on a folder that is not empty, so this also shows that nothing was put in
    // it.
    fs::remove(LogFile().parent_path());
    EXPECT_EQ(manager.GetLogsDir(), Base().Append("logs"));
    EXPECT_FALSE(fs::exists(LogFile().parent_path())) << "the path is computed and made once";
    EXPECT_EQ(manager.GetArchiveDir(), Base().Append("logs/archive"));

    const fs::path previous = fs::current_path();
    // An empty base gives a path relative to the working directory, so that is moved here to have
    // "logs" made inside the temporary folder.
    fs::current_path(m_folder.Path());
    // With parentheses instead of braces this would declare a function.
    LoggingManager relative{Base::FilePath()};
    EXPECT_EQ(relative.GetLogsDir(), Base::FilePath("logs"));
    fs::current_path(previous);
}

TEST_F(LoggingManagerTest, KeepNewestZipFiles)
{
    const fs::path folder = m_folder.Path() / "zips";
    const auto make = [&](const std::string& name, int ageInSeconds) {
        std::ofstream(folder / name) << name;
        // Set after the write, which would otherwise renew the time.
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::seconds(ageInSeconds));
    };
    const auto remaining = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    // Newest of all and named like an archive: if folders counted, it would take one of the two
    // places kept below.
    fs::create_directories(folder / "folder.zip");
    make("a.zip", 40);
    make("b.zip", 10);
    make("c.zip", 30);
    make("d.zip", 20);
    make("old.ZIP", 100);
    make("old.txt", 100);

    // The ages 10 and 20 stay, 30 and 40 go; going by name instead would not leave b and d.
    LoggingManager::KeepNewestZipFiles(Base::FilePath(folder.string()), 2);
    EXPECT_EQ(remaining(), (std::set<std::string>{"b.zip", "d.zip", "old.ZIP", "old.txt", "folder.zip"}));
    LoggingManager::KeepNewestZipFiles(Base::FilePath(folder.string()), 0);
    EXPECT_EQ(remaining(), (std::set<std::string>{"old.ZIP", "old.txt", "folder.zip"}));
    // Passes if a folder that does not exist raises no exception.
    LoggingManager::KeepNewestZipFiles(Base::FilePath((m_folder.Path() / "missing").string()), 0);
}

TEST_F(LoggingManagerTest, RemoveDeprecatedLogFiles)
{
    const fs::path logs = m_folder.Path() / "logs";
    // A folder with something in it cannot be removed by a plain remove, which forces the failure
    // message.
    fs::create_directories(logs / "network.log" / "entry");
    std::ofstream(logs / "verbose.log") << "x";
    std::ofstream(logs / "qel.log") << "x";

    TestSupport::TestLog log;
    LoggingManager(Base()).RemoveDeprecatedLogFiles();
    EXPECT_FALSE(fs::exists(logs / "verbose.log"));
    EXPECT_TRUE(fs::exists(logs / "qel.log"));
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "LOGGING_MANAGER | Removed deprecated '" + (logs / "verbose.log").string() + "'");
    // rfind from position 0 returns 0 only if the message starts with this text; the system's own
    // error wording after it is left open.
    EXPECT_EQ(messages[1].rfind("LOGGING_MANAGER | Removal of deprecated '" + (logs / "network.log").string() +
                      "' failed with error: remove: ",
                  0),
        0u)
        << messages[1];
}

}  // namespace
