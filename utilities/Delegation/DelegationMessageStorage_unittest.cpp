/*
 * Runs the storage against a real database file in a temporary data folder. The tests follow texts
 * from one process through the file into another's queue, feed the reader good, malformed and
 * planted files, and check the order in which queued texts are handled and popped.
 * TakeDelegationMessages serves both to compare the queue and to empty it between cases, so each
 * case starts from an empty queue.
 */
#include "Delegation/DelegationMessageStorageImpl.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Unprivileged.h"

namespace {

using TestSupport::ReadFileText;
using TestSupport::WriteFileText;

const std::wstring kFirstMessage =
    L"{\"payload\":{\"args\":[\"/a/CorvaneQEL\",\"--config=http://one\"]},\"topic\":\"delegate-action\"}";
const std::wstring kSecondMessage = L"{\"payload\":{},\"topic\":\"delegate-action\"}";
const std::wstring kThirdMessage = L"{\"payload\":{\"n\":3},\"topic\":\"delegate-action\"}";

class DelegationMessageDatabaseTest : public ::testing::Test {
protected:
    DelegationMessageDatabaseTest() { std::filesystem::create_directories(DataFolder()); }

    std::filesystem::path DataFolder() const { return m_home.Path() / "Corvane" / "qel"; }
    std::filesystem::path DatabaseFile() const { return DataFolder() / "CorvaneQELMemoryStorage.json"; }

    // The order of these members matters: m_environment needs the path of m_home, and members are
    // destroyed in reverse, so the variable's guard goes before the folder does. XDG_DATA_HOME
    // leads the storage into that folder.
    TestSupport::TempFolder m_home;
    TestSupport::ScopedEnvironment m_environment{{"XDG_DATA_HOME", m_home.Path().c_str()}};
    DelegationMessageStorageImpl m_storage;
};

TEST_F(DelegationMessageDatabaseTest, MessagesStoredByOneProcessReachAnotherAfterItsOwn)
{
    // An older file of a laxer mode does not pass it on.
    WriteFileText(DatabaseFile(), "[]");
    std::filesystem::permissions(DatabaseFile(), std::filesystem::perms(0644));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DelegationMessageStorageImpl storage;
        for (const std::wstring& message : {kFirstMessage, kSecondMessage, kThirdMessage}) {
            storage.AddDelegationMessage(message);
        }
        // _exit ends the child without running destructors or exit handlers, so the fixture copied
        // by fork is left to the parent; the exit status, 0 or 1, tells the parent whether the
        // store succeeded.
        _exit(storage.StoreDelegationMessagesInDatabase().has_error() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    struct stat info { };
    ASSERT_EQ(stat(DatabaseFile().c_str(), &info), 0);
    // 07777 drops the file type bits from st_mode. The result must be 0600, although the file it
    // replaced had 0644.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // Queued first, to show that collected texts go behind what is already there.
    m_storage.AddDelegationMessage(L"own");
    ASSERT_FALSE(m_storage.CollectDelegationMessagesFromDatabase().has_error());
    EXPECT_EQ(m_storage.TakeDelegationMessages(),
        (std::deque<std::wstring>{L"own", kFirstMessage, kSecondMessage, kThirdMessage}));
    EXPECT_TRUE(std::filesystem::exists(DatabaseFile()));

    EXPECT_FALSE(m_storage.RemoveDatabaseIfExists().has_error());
    EXPECT_FALSE(std::filesystem::exists(DatabaseFile()));
    // The file is gone by now, so this second call covers the missing-file case.
    EXPECT_FALSE(m_storage.RemoveDatabaseIfExists().has_error());
}

TEST_F(DelegationMessageDatabaseTest, EmptyQueueStoresNothing)
{
    EXPECT_FALSE(m_storage.StoreDelegationMessagesInDatabase().has_error());
    EXPECT_FALSE(std::filesystem::exists(DatabaseFile()));
    EXPECT_EQ(m_storage.PopDelegationMessage(), std::nullopt);
}

TEST_F(DelegationMessageDatabaseTest, DatabaseContents)
{
    const std::string prefix = "DelegationMessageStorageImpl::CollectDelegationMessagesFromDatabase: ";
    struct Case {
        std::string content;
        std::string error;
        std::deque<std::wstring> collected;
    };
    // The second text is valid JSON but no array, the fourth is not JSON at all. In the third, "x"
    // is queued before the number 1 stops the loop, so a failure still leaves one collected text.
    const Case cases[] = {
        {"[]", "", {}},
        {"{\"a\":\"b\"}", prefix + "unexpected data in database file: {\"a\":\"b\"}", {}},
        {"[\"x\",1]", prefix + "unexpected data in message: [\"x\",1]", {L"x"}},
        {"[\"x\"", prefix + "failed to parse data from database file: [\"x\"", {}},
    };
    for (const Case& c : cases) {
        WriteFileText(DatabaseFile(), c.content);
        // Set explicitly so that the file passes the permission check whatever the umask is, and
        // the JSON steps are reached.
        std::filesystem::permissions(DatabaseFile(), std::filesystem::perms(0600));
        const auto result = m_storage.CollectDelegationMessagesFromDatabase();
        EXPECT_EQ(result.has_error() ? result.get_error() : "", c.error) << c.content;
        EXPECT_EQ(m_storage.TakeDelegationMessages(), c.collected) << c.content;
    }

    std::filesystem::remove(DatabaseFile());
    const auto missing = m_storage.CollectDelegationMessagesFromDatabase();
    ASSERT_TRUE(missing.has_error());
    EXPECT_EQ(missing.get_error(),
        prefix + "failed to get data from database file " + DatabaseFile().string() +
            " with error: No such file or directory");
}

TEST_F(DelegationMessageDatabaseTest, PlantedFilesAreRefused)
{
    const std::filesystem::path planted = m_home.Path() / "planted.json";
    // The planted file itself is valid and private, so a refusal must come from how each case puts
    // it in place.
    WriteFileText(planted, "[\"planted\"]");
    std::filesystem::permissions(planted, std::filesystem::perms(0600));

    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"link", [&] { std::filesystem::create_symlink(planted, DatabaseFile()); }, "the path is a symbolic link"},
        {"world-writable",
            [&] {
                std::filesystem::copy_file(planted, DatabaseFile());
                std::filesystem::permissions(DatabaseFile(), std::filesystem::perms(0666));
            },
            "the file is writable by other users"},
        {"foreign",
            [&] {
                std::filesystem::copy_file(planted, DatabaseFile());
                ASSERT_EQ(chown(DatabaseFile().c_str(), TestSupport::kNobody, TestSupport::kNobody), 0);
            },
            "the file belongs to another user"},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "foreign" && geteuid() != 0) {
            continue;  // Only root can give a file away.
        }
        // create_symlink and copy_file fail when the target exists, so the last case's entry goes
        // first; remove deletes a link itself, not the planted file behind it.
        std::filesystem::remove(DatabaseFile());
        c.plant();
        const auto result = m_storage.CollectDelegationMessagesFromDatabase();
        ASSERT_TRUE(result.has_error()) << c.name;
        EXPECT_NE(result.get_error().find("with error: " + c.reason), std::string::npos) << result.get_error();
        EXPECT_TRUE(m_storage.TakeDelegationMessages().empty()) << c.name;
    }
}

TEST_F(DelegationMessageDatabaseTest, HandledInOrderThenEmptied)
{
    TestSupport::TestLog log;
    // The malformed text stands between two good ones to show that it is skipped without ending
    // the loop.
    for (const std::wstring& message : {kFirstMessage, std::wstring(L"not json"), kSecondMessage}) {
        m_storage.AddDelegationMessage(message);
    }
    std::vector<Base::QelValue::Dict> payloads;
    m_storage.HandleDelegationMessagesStoredInMemory(
        [&](MessageBus::ToQelMessage message) { payloads.push_back(message.GetPayload().AsDict()); });
    ASSERT_EQ(payloads.size(), 2u);
    // Only the first message has args and only the second an empty payload, so these two checks
    // also prove the order.
    EXPECT_NE(payloads[0].FindList(L"args"), nullptr);
    EXPECT_TRUE(payloads[1].empty());
    EXPECT_EQ(
        log.Count("DelegationMessageStorage | DelegationMessageStorageImpl::HandleDelegationMessagesStoredInMemory: "
                  " failed to parse delegation message not json: "),
        1);
    EXPECT_TRUE(m_storage.TakeDelegationMessages().empty());

    m_storage.AddDelegationMessage(L"a");
    m_storage.AddDelegationMessage(L"b");
    EXPECT_EQ(m_storage.PopDelegationMessage(), L"a");
    EXPECT_EQ(m_storage.PopDelegationMessage(), L"b");
    EXPECT_EQ(m_storage.PopDelegationMessage(), std::nullopt);
}

}  // namespace
