// A runtime's requests on the bus answered by the running program: the
// stand-in runtime of the program's first application asks, as its script
// says, on the "system" and "application" topics, and records what comes
// back. One program serves every case: the script sends every request at
// the runtime's start, each under an id of its own, and ends with a request
// whose answer shows that everything sent before it was handled.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/AppConfigUrl.h"
#include "BundleInfoPlist.h"
#include "FileText.h"
#include "ProgramRuns.h"
#include "RunLoopUntil.h"
#include "RuntimeRecord.h"
#include "StandInApplication.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/TextConversions.h"
#include "platform/Process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using TestSupport::kTimeout;
// The program's version as its copy's Info.plist gives it.
constexpr const char* kProgramVersion = "9.8.7.6";
// The id of the script's last request.
constexpr const char* kLastId = "last";

// The program and its stand-in, shared by the cases.
struct Surroundings {
    TestSupport::ProgramRuns runs;
    fs::path bundle = TestSupport::ProgramRuns::CopyBundle(runs.Home() / "Apps");
    TestSupport::StandInApplication standIn{runs, runs.Home() / "stand-in"};
    // Points to the run that Start returned by reference, so it does not own it. Null until the
    // suite's setup has started the program.
    TestSupport::ProgramRun* program = nullptr;
};

class DispatchTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_surroundings = std::make_unique<Surroundings>();
        Surroundings& s = *s_surroundings;
        TestSupport::SetInfoPlistText(s.bundle, "CFBundleVersion", kProgramVersion);
        s.standIn.Trust(s.bundle);
        // These are the manifests the launch requests refer to. None is added for
        // "missing-with-ui" and "missing-no-ui", so that those launches fail.
        for (const char* name : {"second", "third", "fourth", "fifth", "sixth"}) {
            s.standIn.AddManifest(name);
        }
        // "${pid}" stays in the script as text, for each runtime to fill in with its own process
        // id. Runtimes running side by side thus listen under different names.
        std::string script = "record " + s.standIn.RecordFile().string() + "\n" + "listen " +
            (s.runs.Home() / "runtime-${pid}").string() + "\n";
        // Runtimes started for further applications only listen.
        for (const std::string& request : Requests()) {
            // The "only" prefix with the first application's manifest URL keeps the other runtimes
            // from sending. Without it each launched application would repeat the launch requests,
            // and the counts of answers per id would no longer hold. A request takes up the rest
            // of its line, so it must not contain a line break.
            script += "only " + s.standIn.ManifestUrl() + " send " +
                (s.runs.FixedTemporaryFolder() / "CorvaneQEL_Messaging").string() + " " + request + "\n";
        }
        // The script has to be in place before the program starts, since the runtime sends its
        // requests as soon as it comes up.
        s.standIn.SetScript(script);
        s.program = &s.runs.Start({"--disable-self-install", "--config=" + s.standIn.ManifestUrl()}, s.bundle);
    }

    static void TearDownTestSuite() { s_surroundings.reset(); }

    static TestSupport::ProgramRuns& Runs() { return s_surroundings->runs; }
    static const TestSupport::StandInApplication& StandIn() { return s_surroundings->standIn; }

    // A request of the stand-in about its own application: the common
    // members, the action and the given further members of its payload.
    static std::string Request(
        const std::string& topic, const std::string& id, const std::string& action, const std::string& members = "")
    {
        // The pieces are joined without any escaping, so the arguments must already be valid
        // inside JSON. Further members are passed without a leading comma: R"("data":{})" ends the
        // payload as "processId":${pid},"data":{}}}. The process id has no quotes around it and so
        // becomes a number once filled in.
        return R"({"messageId":")" + id + R"(","topic":")" + topic + R"(","payload":{"action":")" + action +
            R"(","sourceUrl":")" + StandIn().ManifestUrl() + R"(","runtimeVersion":"1.2.3.4","processId":${pid})" +
            (members.empty() ? "" : "," + members) + "}}";
    }

    static std::string LaunchRequest(const std::string& id, const std::string& data)
    {
        // The data is placed as it stands and must be one complete JSON value.
        return Request("application", id, "launch-app", R"("data":)" + data);
    }

    static std::string ManifestUrl(const std::string& name)
    {
        return Runs().Server().HttpUrl("/files/" + name + ".json");
    }

    // Everything the script sends, in order.
    static std::vector<std::string> Requests()
    {
        const std::string source = StandIn().ManifestUrl();
        // Ids must be unique, as answers are told apart by them alone, and the request with
        // kLastId must stay at the end, or WaitForLast would return too early. The "no-pid"
        // request is written out by hand because Request() always adds a process id. The three
        // launches that succeed differ in the query of their manifest URL: none, "?x=1" and a bare
        // "?".
        return {
            Request("system", "qel-info", "get-qel-info"),
            Request("system", "runtimes", "get-installed-runtimes"),
            Request("system", "analytics", "send-core-analytics-event"),
            Request("system", "health", "run-health-check"),
            Request("system", "apps", "get-installed-apps"),
            Request("system", "certified", "is-app-certified"),
            Request("system", "unknown-system", "Get-Qel-Info"),
            Request("application", "tray", "tray-added"),
            Request("application", "case", "Launch-App"),
            R"({"messageId":"no-pid","topic":"application","payload":{"action":"tray-added","sourceUrl":")" + source +
                R"(","runtimeVersion":"1.2.3.4"}})",
            Request("application", "download", "runtime-download", R"("downloadId":"own","version":"1.2.3.4")"),
            LaunchRequest("launch",
                R"({"configUrl":")" + ManifestUrl("second") +
                    R"(","qelLaunchOptions":{"userAppConfigArgsStr":"a=1&b=2"}})"),
            LaunchRequest("launch-query",
                R"({"configUrl":")" + ManifestUrl("third") +
                    R"(?x=1","qelLaunchOptions":{"userAppConfigArgsStr":"?a=1","noUi":null}})"),
            LaunchRequest("launch-open-query",
                R"({"configUrl":")" + ManifestUrl("fourth") +
                    R"(?","qelLaunchOptions":{"noUi":true,"userAppConfigArgsStr":"a=1&b=2"}})"),
            LaunchRequest("missing-with-ui", R"({"configUrl":")" + ManifestUrl("missing-with-ui") + R"("})"),
            LaunchRequest("missing-no-ui",
                R"({"configUrl":")" + ManifestUrl("missing-no-ui") + R"(","qelLaunchOptions":{"noUi":true}})"),
            LaunchRequest(
                "ui-text", R"({"configUrl":")" + ManifestUrl("second") + R"(","qelLaunchOptions":{"noUi":"true"}})"),
            Request("application", "no-data", "launch-app"),
            LaunchRequest("empty-url", R"({"configUrl":""})"),
            Request("application", "batch", "launch-apps",
                R"("data":{"configUrlArray":[")" + ManifestUrl("fifth") + R"(",5,")" + ManifestUrl("sixth") + R"("]})"),
            Request("application", "batch-failed", "launch-apps", R"("data":{"configUrlArray":[5]})"),
            Request("system", kLastId, "get-installed-runtimes"),
        };
    }

    // The messages with the id that the asking stand-in received, in
    // arrival order, as compact JSON with ordered keys.
    static std::vector<std::string> Received(const std::string& id)
    {
        std::vector<std::string> messages;
        const auto record = TestSupport::ReadRuntimeRecord(StandIn().RecordFile());
        // Until the runtime shows up in the record there is no entry for it. The empty result then
        // lets the waiting callers poll again.
        const TestSupport::RecordedRuntime* asking = TestSupport::FindRuntime(record, StandIn().ManifestUrl());
        if (!asking) {
            return messages;
        }
        for (const std::string& received : asking->received) {
            // A recorded message has its JSON text behind the first ":S:". In "a:S:{}" the mark is
            // found at 1, so the text starts at 4. Entries without the mark are passed over.
            const size_t separator = received.find(":S:");
            if (separator == std::string::npos) {
                continue;
            }
            const auto message = Base::ParseJsonDict(UTF8ToWide(received.substr(separator + 3)));
            // Points into the parsed message, which therefore has to live as long as the id is in
            // use. Text that does not parse gives null and is skipped like a message with another
            // id.
            const std::wstring* messageId =
                message.has_value() ? message.get_value().FindString(L"messageId") : nullptr;
            if (messageId && *messageId == UTF8ToWide(id)) {
                // Written out again from the parsed form, so it can be compared as a string with
                // what Json() makes of the expected text.
                messages.push_back(WideToUTF8(Base::WriteJson(message.get_value())));
            }
        }
        return messages;
    }

    // Waits for a message with the id and answers those received.
    static std::vector<std::string> WaitForReceived(const std::string& id)
    {
        std::vector<std::string> messages;
        // The condition stores what it read, so the messages returned are those that ended the
        // wait. It ends at the first message with the id: where several are expected, or a surplus
        // one must be ruled out, call WaitForLast() first and then Received(). A timeout fails the
        // test without stopping it and returns an empty list.
        EXPECT_TRUE(TestSupport::RunLoopUntil([&] { return !(messages = Received(id)).empty(); }, kTimeout))
            << id << "\n"
            << Runs().ProgramLog();
        return messages;
    }

    // Waits until the program log shows the text.
    static bool LogShows(const std::string& text)
    {
        // The log belongs to the whole suite, so the text may stem from a request that another
        // case looks at. It should name something particular to the request in question.
        return TestSupport::RunLoopUntil([&] { return Runs().ProgramLog().find(text) != std::string::npos; }, kTimeout);
    }

    // Waits until everything the script sent was handled on the program's
    // logic thread.
    static void WaitForLast() { WaitForReceived(kLastId); }

    // A JSON text as compact JSON with ordered keys.
    static std::string Json(const std::string& text)
    {
        // Parsing and writing again gives the expected text the same form as the received
        // messages. A mistake in the expected text is reported here rather than as a puzzling
        // mismatch later.
        const auto value = Base::ParseJson(UTF8ToWide(text));
        EXPECT_FALSE(value.has_error()) << text;
        return value.has_error() ? std::string() : WideToUTF8(Base::WriteJson(value.get_value()));
    }

    static std::string Acknowledgement(const std::string& id, const std::string& error = "")
    {
        // The error goes into the JSON unescaped, so a caller whose message has quotes must pass
        // them with their backslashes.
        return error.empty() ? Json(R"({"messageId":")" + id + R"(","success":true})")
                             : Json(R"({"messageId":")" + id + R"(","success":false,"error":")" + error + R"("})");
    }

    static std::string Reply(const std::string& topic, const std::string& id, const std::string& payload)
    {
        return Json(
            R"({"broadcast":false,"messageId":")" + id + R"(","topic":")" + topic + R"(","payload":)" + payload + "}");
    }

    // The answer to the request id that queued the application of the
    // manifest /files/<name>.json.
    static std::string LaunchAnswer(const std::string& id, const std::string& name)
    {
        // The manifest is read from the served file, so the answer is checked against the document
        // the program was given, whatever AddManifest wrote there.
        return Reply("application", id,
            R"({"action":"launch-app","manifest":)" +
                TestSupport::ReadFileText(Runs().Server().FilesFolder() / (name + ".json")) + "}");
    }

    // Whether the answers are one failed acknowledgement with a "launch-app"
    // validation error.
    static void ExpectValidationFailure(const std::vector<std::string>& answers)
    {
        // Must come first: it leaves the function when the list is empty, before answers[0] is
        // touched.
        ASSERT_EQ(answers.size(), 1u);
        const Base::QelValue::Dict answer = Base::ParseJsonDict(UTF8ToWide(answers[0])).get_value();
        EXPECT_EQ(answer.FindBool(L"success"), false) << answers[0];
        // A missing error becomes an empty string, which fails the match instead of dereferencing
        // null. Only the start is compared; the validator's own wording after it is left open.
        EXPECT_THAT(answer.FindString(L"error") ? WideToUTF8(*answer.FindString(L"error")) : std::string(),
            StartsWith("[" + StandIn().ManifestUrl() + "|launch-app] Validation failed: "));
    }

    // Static because the suite's setup and teardown run without a fixture object, while each test
    // gets a new one. It is null outside the time between the two.
    static inline std::unique_ptr<Surroundings> s_surroundings;
};

TEST_F(DispatchTest, SystemQuestionsGetTheirExactReplies)
{
    const std::vector<std::string> info = WaitForReceived("qel-info");
    ASSERT_EQ(info.size(), 1u);
    const auto reply = Base::ParseJsonDict(UTF8ToWide(info[0]));
    // The start time cannot be known in advance. Its form is checked on its own, then the received
    // value is put into the expected reply, so that everything else can be compared exactly.
    const std::wstring* startTime = reply.get_value().FindStringByPath({L"payload", L"start-time"});
    ASSERT_TRUE(startTime);
    EXPECT_TRUE(std::regex_match(WideToUTF8(*startTime), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // The application's folder is named after the application and the hash of its manifest URL, so
    // it can be worked out here without asking the program.
    const fs::path installFolder =
        Runs().DataFolder() / "apps" / ("Stand-in_" + QEL::HashAppConfigUrl(UTF8ToWide(StandIn().ManifestUrl())));
    // The expected working directory is that of the test process, so this holds only while the
    // program is started in the same one.
    EXPECT_EQ(info[0],
        Reply("system", "qel-info",
            R"({"action":"get-qel-info","version":")" + std::string(kProgramVersion) + R"(","start-time":")" +
                WideToUTF8(*startTime) + R"(","path":")" +
                Platform::BundleExecutablePath(s_surroundings->bundle.string()) + R"(","appLogDirectory":")" +
                installFolder.string() + R"(","working-dir":")" + fs::current_path().string() +
                R"(","qelArch":"x64","osArch":"x64"})"));

    EXPECT_EQ(WaitForReceived("runtimes"),
        std::vector{Reply("system", "runtimes", R"({"action":"get-installed-runtimes","runtimes":[]})")});

    // The disabled actions: one failed acknowledgement, or one reply.
    WaitForLast();
    // Comparing the whole list also shows that no second message came under this id.
    EXPECT_EQ(Received("analytics"),
        std::vector{Acknowledgement("analytics", "RespondToSendCoreAnalyticsEvent: disabled on macOS for now")});
    // Unlike the analytics event, these three answer with a normal reply that has the error inside
    // its payload. The texts are spelled out because they do not follow one pattern:
    // "RunHealthCheck" lacks the "RespondTo" of the other two.
    for (const auto& [id, action, text] : {std::tuple{"health", "run-health-check", "RunHealthCheck"},
             std::tuple{"apps", "get-installed-apps", "RespondToGetInstalledApps"},
             std::tuple{"certified", "is-app-certified", "RespondToIsAppCertified"}}) {
        EXPECT_EQ(Received(id),
            std::vector{Reply("system", id,
                R"({"action":")" + std::string(action) + R"(","errorMessage":")" + text +
                    R"(: disabled on macOS for now"})")})
            << action;
    }
    // An empty list means something only after the wait above: by then an answer would have
    // arrived. The action differs from "get-qel-info" in case alone, so names are matched with
    // case, and on this topic a bad one is merely logged.
    EXPECT_TRUE(Received("unknown-system").empty());
    EXPECT_TRUE(LogShows("VERBOSE | Unable to process system topic message, Error: system topic payload has an invalid "
                         "action \"Get-Qel-Info\", unable to process."));
}

TEST_F(DispatchTest, ApplicationRequestsAreAcknowledgedByTheirRules)
{
    EXPECT_EQ(WaitForReceived("tray"), std::vector{Acknowledgement("tray")});
    // On the application topic a bad action does get an answer. The raw string keeps the
    // backslashes, which Json() needs to read the inner quotes as part of the message.
    EXPECT_EQ(WaitForReceived("case"),
        std::vector{Acknowledgement(
            "case", R"(application topic payload has an invalid action \"Launch-App\", unable to process.)")});
    EXPECT_EQ(WaitForReceived("no-pid"),
        std::vector{Acknowledgement("no-pid", "application topic payload sent is invalid, unable to process action.")});

    // A runtime download: the error message alone, whatever the request held.
    WaitForLast();
    // The request gave the download id "own", yet the error carries an empty one. The message id
    // is therefore what ties it to the request.
    EXPECT_EQ(Received("download"),
        std::vector{Json(R"({"broadcast":true,"messageId":"download","topic":"application","payload":)"
                         R"({"action":"runtime-download-error","downloadId":"",)"
                         R"("error":"RespondToDownloadRuntime: no macOS support"}})")});
    EXPECT_TRUE(LogShows("VERBOSE | Runtime download error: RespondToDownloadRuntime: no macOS support; downloadId: ; "
                         "strMessageId: download"));
    EXPECT_TRUE(LogShows("VERBOSE | Received bad application topic message, unable to parse."));
}

TEST_F(DispatchTest, LaunchAppIsAnsweredOnceQueuedAndItsRuntimeStarts)
{
    const std::vector<std::string> answers = WaitForReceived("launch");
    ASSERT_EQ(answers.size(), 1u);
    // The answer contains the whole manifest, so it can be sent only once the program has loaded
    // that document.
    EXPECT_EQ(answers[0], LaunchAnswer("launch", "second"));
    EXPECT_TRUE(LogShows("Added app to load queue: " + ManifestUrl("second") + ", origin: LaunchAppApiCall"));

    // The runtimes of the applications: the user parameters reach them,
    // whichever query the manifest URL had.
    const std::map<std::string, std::string> userArguments = {
        {ManifestUrl("second"), "a=1&b=2"}, {ManifestUrl("third") + "?x=1", "a=1"}, {ManifestUrl("fourth"), "a=1&b=2"}};
    // Declared outside the loop so that the check after the wait sees the very record in which the
    // wait found the runtime.
    std::map<pid_t, TestSupport::RecordedRuntime> record;
    for (const auto& [url, arguments] : userArguments) {
        // The URL is captured by name because C++17 does not let a lambda capture a structured
        // binding through a plain "&".
        ASSERT_TRUE(TestSupport::RunLoopUntil(
            [&, &url = url] {
                record = TestSupport::ReadRuntimeRecord(StandIn().RecordFile());
                return TestSupport::FindRuntime(record, url) != nullptr;
            },
            kTimeout))
            << url << "\n"
            << Runs().ProgramLog();
        // The argument must match as a whole. For the third application "?a=1" was sent and "a=1"
        // is expected, so the leading question mark is dropped; its manifest URL keeps "?x=1",
        // while the fourth one loses its bare "?".
        EXPECT_THAT(
            TestSupport::FindRuntime(record, url)->arguments, testing::Contains("--user-app-config-args=" + arguments))
            << url;
    }
    // Checked again now that the runtimes are up: their start must not bring a second answer for
    // the same request.
    EXPECT_EQ(Received("launch").size(), 1u);
    EXPECT_EQ(WaitForReceived("launch-query").size(), 1u);
    EXPECT_EQ(WaitForReceived("launch-open-query").size(), 1u);
}

TEST_F(DispatchTest, LaunchAppErrorsComeBackAsFailedAcknowledgements)
{
    // Both missing manifests give the same answer, so "noUi" has no influence on what the caller
    // is told. An empty URL already fails when it is normalised, with an error of its own.
    for (const auto& [id, error] : {std::pair{"missing-with-ui", "There was a problem adding the app to the queue"},
             std::pair{"missing-no-ui", "There was a problem adding the app to the queue"},
             std::pair{"empty-url", "Invalid URI. Failed to normalize URI"}}) {
        EXPECT_EQ(WaitForReceived(id), std::vector{Acknowledgement(id, error)}) << id;
    }
    // One request has "noUi" as the text "true" instead of a boolean, the other has no "data" at
    // all. Both are turned down by validation, before anything is queued.
    for (const char* id : {"ui-text", "no-data"}) {
        SCOPED_TRACE(id);
        ExpectValidationFailure(WaitForReceived(id));
    }
    // Only the request without "noUi" shows its failure to the user.
    const std::string shown = s_surroundings->program->Stdout() + s_surroundings->program->Stderr();
    EXPECT_THAT(shown, HasSubstr("missing-with-ui.json"));
    // The answer to this request has already been waited for above, so its failure was handled by
    // the time the output was read.
    EXPECT_THAT(shown, Not(HasSubstr("missing-no-ui.json")));
}

TEST_F(DispatchTest, LaunchAppsAnswersEachQueuedApplicationThenTheBatch)
{
    // The batch sends several messages under one id, and waiting for that id would return after
    // the first.
    WaitForLast();
    // The array holds "fifth", the number 5 and "sixth". The number does not stop the batch: both
    // URLs are answered in their order, and the closing acknowledgement is a success because
    // something was queued.
    EXPECT_EQ(Received("batch"),
        (std::vector{LaunchAnswer("batch", "fifth"), LaunchAnswer("batch", "sixth"), Acknowledgement("batch")}));
    EXPECT_TRUE(LogShows("Added app to load queue: " + ManifestUrl("sixth") + ", origin: LaunchAppsApiCall"));
    // The caller gets no message about the bad element in the mixed batch; the log is where it
    // shows.
    EXPECT_TRUE(LogShows("VERBOSE | Error launching application within LaunchApps. Error: [" + StandIn().ManifestUrl() +
        "|launch-app] Validation failed: "));

    // Nothing queued: the batch fails with its last element's error.
    ExpectValidationFailure(Received("batch-failed"));
}

}  // namespace
