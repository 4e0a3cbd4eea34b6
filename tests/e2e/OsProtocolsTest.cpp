// A runtime's "os-protocols" requests to the real program: each is checked
// in its fixed order and answered, under the request's id, with its nested
// error text.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::kRunTimeoutMs;

// The answers the stand-in received, by the id they answer.
std::map<std::string, Base::QelValue::Dict> AnswersById(const std::filesystem::path& record)
{
    // Keyed by messageId, so a second answer to the same request overwrites the first: the map's
    // size is the number of distinct ids answered, not of messages received.
    std::map<std::string, Base::QelValue::Dict> answers;
    for (const auto& [pid, runtime] : TestSupport::ReadRuntimeRecord(record)) {
        for (const std::string& message : runtime.received) {
            // The JSON starts after the three characters of the ":S:" marker: in 12:S:{...} the
            // marker is at 2 and parsing begins at 5.
            const auto json = Base::ParseJsonDict(UTF8ToWide(message.substr(message.find(":S:") + 3)));
            // Messages that are no JSON dictionary, or carry no messageId, answer no request and
            // are passed over.
            if (json.has_value() && json->FindString(L"messageId") != nullptr) {
                answers[WideToUTF8(*json->FindString(L"messageId"))] = json.get_value();
            }
        }
    }
    return answers;
}

TEST(OsProtocolsTest, EveryRequestIsAnsweredWithItsIdAndNestedError)
{
    TestSupport::ProgramRuns runs;
    TestSupport::StandInApplication standIn(runs, runs.Home() / "stand-in");
    const std::filesystem::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    standIn.Trust(bundle);
    // The rows follow the order of the checks: action, handlerManifestUrl, protocolName, storage.
    // op-no-url lacks both the URL and the name, yet its error names the URL, which is therefore
    // checked first; 'Register' fails because the action's case matters. Even the well-formed
    // op-state and op-register end in an error, so success is expected to be false for every row.
    const struct {
        const char* id;
        const char* payload;
        const char* error;
    } requests[] = {
        {"op-action", R"({"action":"Register","protocolName":"my-app"})", "Unknown action 'Register'"},
        {"op-no-url", R"({"action":"register"})",
            "Core message validation failed: Required field 'handlerManifestUrl' missing"},
        {"op-ftp", R"({"action":"register","protocolName":"my-app","handlerManifestUrl":"ftp://example.com/a.json"})",
            "Invalid manifest URL 'ftp://example.com/a.json': The URL scheme is not allowed: "
            "'ftp://example.com/a.json'"},
        {"op-no-name", R"({"action":"unregister"})",
            "Protocol name invalid: Core message validation failed: Required field 'protocolName' missing"},
        {"op-cvn", R"({"action":"get-state","protocolName":"cvn"})",
            "Protocol name invalid: Invalid protocol name 'cvn': The 'cvn'/'cvns'/'corvane' protocol names are not "
            "allowed"},
        {"op-state", R"({"action":"get-state","protocolName":"my-app"})", "Storage driver failure: Not implemented"},
        {"op-register",
            R"({"action":"register","protocolName":"my-app","handlerManifestUrl":"https://example.com/a.json"})",
            "Storage driver failure: Not implemented"},
    };
    const std::string bus = (runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string();
    std::string script =
        "record " + standIn.RecordFile().string() + "\nlisten " + (runs.Home() / "runtime.sock").string() + "\n";
    for (const auto& request : requests) {
        // The payload goes in as raw JSON, not as a quoted string:
        // {"messageId":"op-state","topic":"os-protocols","payload":{...}}. The newline makes each
        // request a script line of its own.
        script += "send " + bus + R"( {"messageId":")" + request.id + R"(","topic":"os-protocols","payload":)" +
            request.payload + "}\n";
    }
    standIn.SetScript(script);

    TestSupport::ProgramRun& run =
        runs.Start({"--config=" + standIn.ManifestUrl(), "--no-ui", "--disable-self-install"}, bundle);
    const std::size_t count = std::size(requests);
    // An early exit of the program also ends the wait, so passing here does not prove that all
    // seven answers came; the per-row count below does.
    ASSERT_TRUE(
        TestSupport::RunLoopUntil([&] { return AnswersById(standIn.RecordFile()).size() >= count || !run.IsRunning(); },
            std::chrono::seconds(60)))
        << runs.ProgramLog();
    const std::map<std::string, Base::QelValue::Dict> answers = AnswersById(standIn.RecordFile());
    for (const auto& request : requests) {
        SCOPED_TRACE(request.id);
        // Has to be fatal: at() on the next line would throw for an id without an answer.
        ASSERT_EQ(answers.count(request.id), 1u);
        const Base::QelValue::Dict& answer = answers.at(request.id);
        EXPECT_EQ(*answer.FindString(L"topic"), L"os-protocols");
        EXPECT_EQ(answer.FindBool(L"success"), false);
        EXPECT_EQ(WideToUTF8(*answer.FindString(L"error")), request.error);
    }
    ASSERT_TRUE(run.Signal(SIGTERM));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    const std::string log = runs.ProgramLog();
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Unable to send response")));
    // The map hides duplicates, so the log is counted too: one request answered twice would give
    // eight here, not seven.
    std::size_t scheduled = 0;
    for (std::size_t at = log.find("Response scheduled with id "); at != std::string::npos;
         at = log.find("Response scheduled with id ", at + 1)) {
        ++scheduled;
    }
    EXPECT_EQ(scheduled, count);
}

}  // namespace
