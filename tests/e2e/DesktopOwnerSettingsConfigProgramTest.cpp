// The administrator's settings document taken apart by the real program:
// every desktop setting is read at start-up, and runtimes are answered from
// the document, refreshed each time an application is created.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EveryDesktopSettingDocument.h"
#include "FileText.h"
#include "JsonDict.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;

using TestSupport::kRunTimeoutMs;
using TestSupport::kTimeout;

// The proof is the program's log. The search position carries over from one find to the next, so
// the heading, the rule line, the success line and the settings must appear in that order, the
// settings in the order of EveryDesktopSetting.
TEST(DesktopOwnerSettingsConfigProgramTest, EveryDesktopSettingIsReadAtStartUp)
{
    TestSupport::ProgramRuns runs;
    const std::string base = runs.Server().HttpsUrl("/files");
    const std::string folder = (runs.Home() / "deployment").string();
    // The document and the configuration entry naming it must both be in place before Start,
    // because the program reads them while starting up. The same base and folder are passed again
    // to EveryDesktopSetting below, so that the expected lines carry the values written here.
    TestSupport::WriteFileText(
        runs.Server().FilesFolder() / "dos.json", TestSupport::EveryDesktopSettingDocument(base, folder));
    runs.Configuration().SetText("Settings", "DesktopOwnerSettings", runs.Server().HttpsUrl("/files/dos.json"));

    // A run that reads the configuration and ends: it asks to install an
    // application that is not there.
    TestSupport::ProgramRun& run =
        runs.Start({"--install-application=" + (runs.Home() / "Missing.app").string(), "--no-ui"});
    // The log is read once, after the program has ended, so it can no longer grow while it is
    // searched.
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << runs.ProgramLog();

    const std::string log = runs.ProgramLog();
    // A missing heading stops the test here: every later find starts from this position, and a
    // find that starts from npos finds nothing.
    std::size_t at = log.find("GENERAL | Parsing DesktopOwnerSettings configuration\n");
    ASSERT_NE(at, std::string::npos) << log;
    for (const std::string& line : {"VERBOSE | " + std::string(63, '_'),
             std::string("VERBOSE | Successfully parsed the following QEL settings keys/values")}) {
        at = log.find(line + "\n", at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    for (const TestSupport::DesktopSetting& setting : TestSupport::EveryDesktopSetting(base, folder)) {
        // Stops at the first setting that is missing or out of order, so the failure names that
        // setting rather than the ones after it.
        at = log.find(setting.line + "\n", at);
        ASSERT_NE(at, std::string::npos) << setting.line << "\n" << log;
    }
    // The closing rule has the same text as the opening one. Searching from the last setting's
    // position keeps the opening rule from being taken for it.
    EXPECT_NE(log.find("VERBOSE | " + std::string(63, '_') + "\n", at), std::string::npos);
    // These two lines are looked for in the whole log, so their place relative to the settings
    // does not matter.
    EXPECT_THAT(log, HasSubstr("VERBOSE | DesktopOwnerSettings has been activated\n"));
    EXPECT_THAT(log,
        HasSubstr(std::string("AUTO_UPDATE | Configured QEL DOS Controls version: ") +
            TestSupport::kEveryDesktopSettingVersionPattern + "\n"));
}

// What the stand-in received, by the id it answers: the message with a
// payload (a reply) rather than an acknowledgement.
std::map<std::string, Base::QelValue::Dict> Answers(const fs::path& record)
{
    // One map gathers the messages of all the recorded processes, so a request id has to be unique
    // over the whole test, not just within one process.
    std::map<std::string, Base::QelValue::Dict> answers;
    for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(record)) {
        for (const std::string& message : runtime.received) {
            // The JSON text begins right after the first ":S:"; for example, "x:S:{}" is parsed as
            // "{}".
            const auto json = Base::ParseJsonDict(UTF8ToWide(message.substr(message.find(":S:") + 3)));
            if (!json.has_value() || json->FindString(L"messageId") == nullptr) {
                continue;
            }
            const std::string id = WideToUTF8(*json->FindString(L"messageId"));
            if (json->FindDict(L"payload")) {
                // A reply replaces whatever was stored under its id, so an acknowledgement that
                // came first gives way to it, and of two replies the one read last stays.
                answers[id] = json.get_value();
            } else {
                // try_emplace leaves an existing entry alone, so an acknowledgement read after the
                // reply does not hide it. A message without a payload still counts as the answer
                // when no other has its id.
                answers.try_emplace(id, json.get_value());
            }
        }
    }
    return answers;
}

// Returns a copy, which stays valid when the map of answers is assigned anew. Without a payload
// the dictionary is empty, so the caller's comparisons fail instead of following a null pointer.
Base::QelValue::Dict Payload(const Base::QelValue::Dict& message)
{
    const Base::QelValue::Dict* payload = message.FindDict(L"payload");
    return payload ? *payload : Base::QelValue::Dict();
}

// The compact JSON text of the member, or "<missing>".
std::wstring Member(const Base::QelValue::Dict& dict, const std::wstring& key)
{
    const Base::QelValue* value = dict.Find(key);
    return value ? WriteJson(*value) : L"<missing>";
}

// Two rounds of the same questions, kept apart by files the script awaits: the first round sees
// the first document, then the document is rewritten, a second application is launched, and the
// second round must see the new content.
TEST(DesktopOwnerSettingsConfigProgramTest, RuntimesAreAnsweredFromTheDocumentRefreshedAtEachApplication)
{
    TestSupport::ProgramRuns runs;
    TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
    const fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    standIn.Trust(bundle);
    const fs::path document = runs.Server().FilesFolder() / "dos.json";
    TestSupport::WriteFileText(document, R"({"desktopSettings": {"customProtocols": {"allowList": ["my-app"]},
          "systemApps": {"notes": {"version": "1.0.0.0", "assetsUrl": "https://notes.test/"}}},
        "applicationSettings": {"https://first.test/app.json": {"shortcuts": {"desktop": false}}},
        "services": [{"name": "svc", "manifestUrl": "https://svc.test/one.json"}]})");
    runs.Configuration().SetText("Settings", "DesktopOwnerSettings", runs.Server().HttpsUrl("/files/dos.json"));

    // The members land inside the payload, after processId, so a non-empty text must begin with a
    // comma. The ${pid} stays as it is in the text written to the script.
    const auto request = [&](const std::string& id, const std::string& action, const std::string& members = "") {
        return R"({"messageId":")" + id + R"(","topic":"application","payload":{"action":")" + action +
            R"(","sourceUrl":")" + standIn.ManifestUrl() + R"(","runtimeVersion":"1.2.3.4","processId":${pid})" +
            members + "}}";
    };
    const std::string bus = "send " + (runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string() + " ";
    const fs::path refresh = runs.Home() / "refresh";
    const fs::path refreshed = runs.Home() / "refreshed";
    const std::string secondApp = standIn.AddManifest("second");
    // The first three requests need no signal from the test. The launch waits for the refresh file
    // and the second round for the refreshed file, so the test decides when each goes out. The
    // protocol other-app is not in the first document's allow list, which holds only my-app.
    standIn.SetScript("record " + standIn.RecordFile().string() + "\nlisten " +
        (runs.Home() / "runtime-${pid}").string() + "\nonly-for " + standIn.ManifestUrl() + "\n" + bus +
        request("dos-1", "get-desktop-owner-settings") + "\n" + bus + request("services-1", "get-service-settings") +
        "\n" + bus +
        R"({"messageId":"protocol","topic":"os-protocols","payload":{"action":"register","protocolName":"other-app",)"
        R"("handlerManifestUrl":"https://example.com/a.json"}})" +
        "\nawait " + refresh.string() + "\n" + bus +
        request("launch", "launch-app", R"(,"data":{"configUrl":")" + secondApp + R"("})") + "\nawait " +
        refreshed.string() + "\n" + bus + request("dos-2", "get-desktop-owner-settings") + "\n" + bus +
        request("services-2", "get-service-settings") + "\n");

    TestSupport::ProgramRun& run =
        runs.Start({"--config=" + standIn.ManifestUrl(), "--no-ui", "--disable-self-install"}, bundle);
    // Also returns true once the program has ended, so that a crash does not use up the whole
    // timeout. True therefore does not prove that the answers came, and the counts are asserted
    // afterwards.
    const auto answered = [&](const std::vector<std::string>& ids) {
        return TestSupport::RunLoopUntil(
            [&] {
                const auto answers = Answers(standIn.RecordFile());
                for (const std::string& id : ids) {
                    if (!answers.contains(id)) {
                        return !run.IsRunning();
                    }
                }
                return true;
            },
            kTimeout);
    };
    ASSERT_TRUE(answered({"dos-1", "services-1", "protocol"})) << runs.ProgramLog();
    std::map<std::string, Base::QelValue::Dict> answers = Answers(standIn.RecordFile());
    // Checked before the map is indexed, since operator[] would quietly add an empty message for a
    // missing id.
    ASSERT_EQ(answers.count("dos-1"), 1u) << runs.ProgramLog();
    const Base::QelValue::Dict first = Payload(answers["dos-1"]);
    EXPECT_EQ(first.FindBool(L"success"), true);
    EXPECT_EQ(first.FindBool(L"desktopOwnerFileExists"), true);
    EXPECT_EQ(first.FindBool(L"applicationSettingsExists"), true);
    // Both sides go through WriteJson, so spacing in the literal makes no difference.
    EXPECT_EQ(Member(first, L"corvaneSystemApplications"),
        WriteJson(TestSupport::JsonDict(LR"({"notes": {"version": "1.0.0.0", "assetsUrl": "https://notes.test/"}})")));
    // The reply's own payload has a member that is also called payload; it holds the document's
    // applicationSettings.
    EXPECT_EQ(Member(first, L"payload"),
        WriteJson(TestSupport::JsonDict(LR"({"https://first.test/app.json": {"shortcuts": {"desktop": false}}})")));
    ASSERT_EQ(answers.count("services-1"), 1u);
    const Base::QelValue::Dict firstServices = Payload(answers["services-1"]);
    EXPECT_EQ(firstServices.FindBool(L"success"), true);
    EXPECT_EQ(Member(firstServices, L"settings"), LR"([{"manifestUrl":"https://svc.test/one.json","name":"svc"}])");
    ASSERT_EQ(answers.count("protocol"), 1u);
    // The refusal is read from the message itself, not from a payload as the other answers are.
    EXPECT_EQ(answers["protocol"].FindBool(L"success"), false);
    EXPECT_THAT(WideToUTF8(*answers["protocol"].FindString(L"error")),
        testing::EndsWith("Protocol name 'other-app' not allowed by DOS settings"));

    // The administrator changes the document; the next application created
    // refreshes it.
    TestSupport::WriteFileText(document, R"({"desktopSettings": {"systemApps": {"mail": {"version": "2.0.0.0"}}},
        "applicationSettings": {"https://second.test/app.json": {}},
        "services": [{"name": "svc", "manifestUrl": "https://svc.test/two.json"}]})");
    // Created only after the new document is written; the other way round, the launch could still
    // fetch the old one.
    TestSupport::WriteFileText(refresh, "");
    ASSERT_TRUE(TestSupport::RunLoopUntil(
        [&] {
            // Only the new document names two.json, so this line shows that the refresh has
            // happened. Releasing the second round earlier could get it answers from the first
            // document.
            return runs.ProgramLog().find("\tstrKey: svc; manifestUrl: https://svc.test/two.json") !=
                std::string::npos ||
                !run.IsRunning();
        },
        kTimeout))
        << runs.ProgramLog();
    TestSupport::WriteFileText(refreshed, "");
    ASSERT_TRUE(answered({"dos-2", "services-2"})) << runs.ProgramLog();
    answers = Answers(standIn.RecordFile());
    ASSERT_EQ(answers.count("dos-2"), 1u) << runs.ProgramLog();
    const Base::QelValue::Dict second = Payload(answers["dos-2"]);
    // Only mail is expected: notes from the first document must be gone, so the new content
    // replaces the old and is not merged with it.
    EXPECT_EQ(Member(second, L"corvaneSystemApplications"),
        WriteJson(TestSupport::JsonDict(LR"({"mail": {"version": "2.0.0.0"}})")));
    EXPECT_EQ(Member(second, L"payload"), WriteJson(TestSupport::JsonDict(LR"({"https://second.test/app.json": {}})")));
    ASSERT_EQ(answers.count("services-2"), 1u);
    const Base::QelValue::Dict secondServices = Payload(answers["services-2"]);
    EXPECT_EQ(Member(secondServices, L"settings"), LR"([{"manifestUrl":"https://svc.test/two.json","name":"svc"}])");

    // The install run in the test above ends by itself; this one is ended by a signal, and only
    // the fact that it exits in time is checked, not its status.
    ASSERT_TRUE(run.Signal(SIGTERM));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
}

}  // namespace
