/*
 * Tests two message topics end to end by sending JSON text over a test bus and checking the
 * replies, the log lines and, for cleanup, the folders left on disk. App-assets requests that name
 * an application are answered with an error; cleanup messages get no answer and show their effect
 * in the log and on disk. The cleanup fixture ties one process registry to a real cleaner: a
 * process is started, a folder list is sent for its id, and the report that it stopped sets off
 * the deletion. The log grows through a test, so each expected count includes what earlier
 * messages wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "FileText.h"
#include "MessageBus/MessageDispatcher.h"
#include "Runtime/RuntimeProcessDirectoriesCleanerImpl.h"
#include "Runtime/RuntimeProcessRegistryImpl.h"
#include "Service/ServiceFactory.h"
#include "TempFolder.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::TopicBus;

class AppAssetsTest : public ::testing::Test {
protected:
    TestSupport::AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(AppAssetsTest, EveryRequestIsAnsweredWithAnErrorInABareObject)
{
    const std::wstring loaded = L"https://apps.invalid/loaded.json";
    // Only this address is entered as loaded, so a request that names the other one fails at the
    // lookup.
    m_host.loaded[loaded] = m_host.MakeFromText(loaded, L"{}");
    const std::wstring unknown = L"https://apps.invalid/unknown.json";
    struct Case {
        std::wstring type;
        std::wstring appConfig;
        std::string reply;
    };
    // The first case shows the order of the checks: its type is as bad as in the second, yet the
    // error is about the application, so the lookup comes first. Types are matched by exact case:
    // get-list is known but not supported, while Get-List is invalid.
    const std::vector<Case> cases = {
        {L"Get-List", unknown,
            R"({"appConfig":"https://apps.invalid/unknown.json","error":"Failed to find the loaded app instance in order to retrieve the config.","messageId":"a"})"},
        {L"Get-List", loaded,
            R"({"appConfig":"https://apps.invalid/loaded.json","error":"The app asset request type, Get-List, was invalid.","messageId":"a"})"},
        {L"get-list", loaded,
            R"({"appConfig":"https://apps.invalid/loaded.json","error":"The app asset request type, get-list, is not supported.","messageId":"a"})"},
        {L"download-asset", loaded,
            R"({"appConfig":"https://apps.invalid/loaded.json","error":"The app asset request type, download-asset, is not supported.","messageId":"a"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.type + L" " + c.appConfig));
        const std::string text = WideToUTF8(Base::WriteJson(
            Base::QelValue::Dict()
                .Set(L"messageId", L"a")
                .Set(L"topic", L"app-assets")
                .Set(L"payload", Base::QelValue::Dict().Set(L"type", c.type).Set(L"appConfig", c.appConfig))));
        // A true result does not mean the request was accepted; the requests here return true and
        // are answered with an error.
        ASSERT_TRUE(m_bus.Send(text));
        // Comparing with a list of one also catches a second reply, or one left over from the case
        // before.
        EXPECT_EQ(TopicBus::Texts(m_bus.ReceivedAll()), std::vector<std::string>{c.reply});
    }
    // One outgoing line for each of the four cases, and below it one failed lookup, from the only
    // case with the unknown address.
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Outgoing Message to " + m_bus.PeerEndpoint().Get()), 4);
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Failed to retrieve the loaded app instance and config while handling an "
                                "app assets request message."),
        1);

    // A request without appConfig fails validation before the lookup. It gets no error reply, only
    // a log line.
    ASSERT_TRUE(m_bus.Send(R"({"messageId":"a","topic":"app-assets","payload":{"type":"get-list"}})"));
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Validation failed: Required field 'appConfig' missing"), 1);
}

// The real runtime-process directories cleaner over a registry of its own,
// with the folders of one runtime in a temporary folder.
class CleanupTest : public ::testing::Test {
protected:
    // 4711 is 0x1267, which the log lines below show padded to eight digits as 0x00001267. The
    // JSON payloads repeat the number as text, so the three have to change together.
    static constexpr int kPid = 4711;

    CleanupTest()
    {
        // Each of these folders gets a file and so is not empty; the one made after the loop stays
        // bare.
        for (const char* name : {"a/entry", "b/entry", "c/entry", "empty-kept/entry", "second/entry"}) {
            TestSupport::WriteFileTextInNewFolders(m_userData / name, "x");
        }
        fs::create_directories(m_userData / "empty");
        m_processes.NotifyProcessStarted(kPid, Base::FixedVersion(30, 1, 2, 3));
    }

    // Splices the payload in unparsed, so a test can send any shape. The message has no messageId,
    // which this topic accepts.
    bool Cleanup(const std::string& payload) { return m_bus.Send(R"({"topic":"cleanup","payload":)" + payload + "}"); }
    std::string Folder(const char* name) const { return (m_userData / name).string(); }

    // Members are built in this order and destroyed in reverse: the folder comes before the paths
    // made from it, and the registry before the factory whose cleaner points to it.
    TestSupport::TempFolder m_folder;
    const fs::path m_userData = m_folder.Path() / "Corvane";
    Runtime::RuntimeProcessRegistryImpl m_processes;
    // All four folders are set inside the temporary folder, and the folders that the tests name
    // lie under userData.
    ScopedTestingFactory m_cleanerFactory{Runtime::RuntimeProcessDirectoriesCleanerFactory::GetInstance(), [this] {
                                              return std::make_unique<Runtime::RuntimeProcessDirectoriesCleanerImpl>(
                                                  &m_processes,
                                                  Runtime::RuntimeProcessDirectoriesCleanerImpl::Folders{
                                                      .profiles = (m_folder.Path() / "profiles").string(),
                                                      .userData = m_userData.string(),
                                                      .programData = (m_userData / "qel").string(),
                                                      .runtimes = (m_folder.Path() / "runtimes").string(),
                                                  });
                                          }};
    TestSupport::AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(CleanupTest, TheNamedFoldersGoWhenTheProcessStopsAndBadElementsAreSkipped)
{
    // Three of the seven elements are bad: a bare number, an object without a name and a name that
    // is a number. Each logs its own failure, and the cleaner is still added for the rest.
    ASSERT_TRUE(Cleanup(R"({"processId": 4711, "folders": [7, {"name": ")" + Folder("a") +
        R"("}, {"deleteIfEmpty": true}, {"name": ")" + Folder("b") + R"(", "deleteIfEmpty": null}, {"name": ")" +
        Folder("empty-kept") + R"(", "deleteIfEmpty": true}, {"name": ")" + Folder("empty") +
        R"(", "deleteIfEmpty": true}, {"name": 5}]})"));
    EXPECT_EQ(m_bus.Log().Count(
                  "GENERAL | Validation failed: Type mismatch for folder: Expected 'dictionary', got 'integer'"),
        1);
    EXPECT_EQ(
        m_bus.Log().Count("GENERAL | Validation failed: Required field 'name' missing in the folder object: "), 1);
    EXPECT_EQ(m_bus.Log().Count("GENERAL | Validation failed: Type mismatch for field 'name'"), 1);
    EXPECT_EQ(m_bus.Log().Count("RUNTIME_MONITOR | AddCleanerForProcessId - process id: 0x00001267"), 1);

    // A second cleanup for the process replaces the first.
    ASSERT_TRUE(Cleanup(R"({"processId": 4711, "folders": [{"name": ")" + Folder("second") + R"("}]})"));
    EXPECT_EQ(m_bus.Log().Count("AddCleanerForProcessId - The cleaner already added for process id 0x00001267"), 1);
    // Nothing is deleted when the message arrives; the folder goes on the Stopped report.
    ASSERT_TRUE(fs::exists(m_userData / "second"));
    m_processes.NotifyProcessStateChanged(kPid, Process::ProcessState::Stopped);
    EXPECT_FALSE(fs::exists(m_userData / "second"));
    // Folder a was named only in the replaced list, so its survival shows that the first cleaner
    // did not run.
    EXPECT_TRUE(fs::exists(m_userData / "a"));

    // One cleanup for a process, then its stop.
    m_processes.NotifyProcessStarted(kPid + 1, Base::FixedVersion(30, 1, 2, 3));
    // A null deleteIfEmpty acts like a missing one: b holds a file and is removed along with it.
    // With true a folder goes only if it is empty, so empty-kept stays and empty goes.
    ASSERT_TRUE(Cleanup(R"({"processId": 4712, "folders": [{"name": ")" + Folder("a") + R"("}, {"name": ")" +
        Folder("b") + R"(", "deleteIfEmpty": null}, {"name": ")" + Folder("empty-kept") +
        R"(", "deleteIfEmpty": true}, {"name": ")" + Folder("empty") + R"(", "deleteIfEmpty": true}]})"));
    m_processes.NotifyProcessStateChanged(kPid + 1, Process::ProcessState::Stopped);
    EXPECT_FALSE(fs::exists(m_userData / "a"));
    EXPECT_FALSE(fs::exists(m_userData / "b"));
    EXPECT_TRUE(fs::exists(m_userData / "empty-kept/entry"));
    EXPECT_FALSE(fs::exists(m_userData / "empty"));
    // No list names this folder, so it must be left alone.
    EXPECT_TRUE(fs::exists(m_userData / "c"));
}

TEST_F(CleanupTest, APayloadOfTheWrongShapeRegistersNoCleanerAnEmptyListDoes)
{
    // In turn: no processId, a processId given as text, and folders given as a dictionary. Each
    // must log exactly one validation failure.
    for (const std::string payload :
        {R"({"folders": []})", R"({"processId": "4711", "folders": []})", R"({"processId": 4711, "folders": {}})"}) {
        SCOPED_TRACE(payload);
        const int before = m_bus.Log().Count("GENERAL | Validation failed: ");
        ASSERT_TRUE(Cleanup(payload));
        EXPECT_EQ(m_bus.Log().Count("GENERAL | Validation failed: "), before + 1);
    }
    // The bare method name matches both the line for a new cleaner and the one for a cleaner
    // already added, so neither may have been logged.
    EXPECT_EQ(m_bus.Log().Count("AddCleanerForProcessId"), 0);
    ASSERT_TRUE(Cleanup(R"({"processId": 4711, "folders": []})"));
    EXPECT_EQ(m_bus.Log().Count("RUNTIME_MONITOR | AddCleanerForProcessId - process id: 0x00001267"), 1);
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

}  // namespace
