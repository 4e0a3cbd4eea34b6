/*
 * Checks how log requests reach an app's log, which requests are acknowledged and what is logged
 * about bad lines. The fixture puts apps into the host by hand, sends requests with the id "l"
 * through the bus and reads back the replies and the app.log file. One test follows a mixed batch
 * line by line. The other runs a table of requests against an app with a logger, an app without
 * one and a URL that is not loaded.
 */
#include <easylogging++.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/AppConfigUrl.h"
#include "AppObjectHost.h"
#include "FileText.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::TopicBus;

class ApplicationLogsTest : public ::testing::Test {
protected:
    // Easylogging++ keeps its loggers in a registry for the whole process, so one left behind
    // would still be there in a later test that uses the same URL. The id must be built just as in
    // RespondToApplicationLog. The body runs before the members are destroyed, so m_host.loaded
    // can still be read.
    ~ApplicationLogsTest() override
    {
        for (const auto& [url, app] : m_host.loaded) {
            if (app->IsAppLoggerRegistered()) {
                el::Loggers::unregisterLogger("app_" + QEL::HashAppConfigUrl(url));
            }
        }
    }

    // A loaded application whose manifest turns its log on.
    std::shared_ptr<CorvaneApp> Load(const std::wstring& url)
    {
        const auto app = m_host.MakeFromText(url, LR"({"startup_app": {"enableAppLogging": true}})");
        // This entry is what makes the app count as loaded; a URL that is not put here is treated
        // as closed or unknown.
        m_host.loaded[url] = app;
        return app;
    }
    static std::string LogText(const std::shared_ptr<CorvaneApp>& app)
    {
        // value() throws if the app has no install directory, which fails the test instead of
        // reading from some other path.
        return TestSupport::ReadFileText(std::filesystem::path(app->GetAppInstallDirectory().value()) / "app.log");
    }

    // What the program sent for one request of the topic.
    std::vector<std::string> Ask(const std::wstring& action, Base::QelValue::Dict payload = {},
        const std::wstring& sourceUrl = TopicBus::kSourceUrl)
    {
        // EXPECT and not ASSERT, because the fatal GoogleTest checks need a function that returns
        // void.
        EXPECT_TRUE(m_bus.Send(TopicBus::Request(L"application", action, L"l", std::move(payload), sourceUrl)));
        return TopicBus::Texts(m_bus.ReceivedAll());
    }
    // An empty error stands for the successful acknowledgement. The error goes into the JSON
    // unescaped, so it must hold no double quotes or backslashes.
    static std::vector<std::string> Ack(const std::string& error)
    {
        return {error.empty() ? R"({"messageId":"l","success":true})"
                              : R"({"error":")" + error + R"(","messageId":"l","success":false})"};
    }

    // m_bus points at m_host and uses its cache, so this order of declaration has to stay.
    TestSupport::AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(ApplicationLogsTest, LinesGoToTheLogOfTheApplicationTheyName)
{
    const std::wstring url = L"https://apps.invalid/logged.json";
    const auto app = Load(url);
    // The batch itself has to register the logger, so the test would prove nothing if it were
    // registered already.
    ASSERT_FALSE(app->IsAppLoggerRegistered());
    const std::wstring closed = L"https://apps.invalid/closed.json";
    // The key "other" is not named in the handler's stencil and must not make the line fail.
    auto line = [](Base::QelValue level, const std::wstring& url, const std::wstring& text) {
        return Base::QelValue(Base::QelValue::Dict()
                                  .Set(L"level", std::move(level))
                                  .Set(L"message", text)
                                  .Set(L"appConfigUrl", url)
                                  .Set(L"timeStamp", L"2026-12-14T01:02:03Z")
                                  .Set(L"other", 1));
    };
    Base::QelValue::List messages;
    // The five known levels, plus one number above and one below them that must come out as
    // UNKNOWN_LEVEL.
    const std::pair<int, std::wstring> levels[] = {
        {0, L"info"}, {-1, L"debug"}, {1, L"warn"}, {2, L"error"}, {3, L"fatal"}, {7, L"seven"}, {-2, L"minus two"}};
    for (const auto& [level, text] : levels) {
        messages.Append(line(Base::QelValue(level), url, text));
    }
    messages.Append(Base::QelValue(L"a string"));
    messages.Append(line(Base::QelValue(L"0"), url, L"level as text"));
    // Three lines for one closed app, which together must leave a single "Skipping" entry.
    for (int i = 0; i < 3; ++i) {
        messages.Append(line(Base::QelValue(0), closed, L"for a closed application"));
    }
    Base::QelValue::Dict missingStamp = line(Base::QelValue(0), url, L"no stamp").GetDict();
    missingStamp.Remove(L"timeStamp");
    messages.Append(Base::QelValue(missingStamp));
    // A good line after the bad ones shows that the loop goes on past them.
    messages.Append(line(Base::QelValue(0), url, L"last"));
    const Base::QelValue::Dict batch =
        Base::QelValue::Dict().Set(L"payload", Base::QelValue::Dict().Set(L"messages", messages));

    // Nothing is sent back, neither an acknowledgement nor a word about the lines that failed.
    EXPECT_TRUE(Ask(L"application-log", batch).empty());
    EXPECT_TRUE(app->IsAppLoggerRegistered());
    // Eight of the fourteen lines arrive, in the order sent: the seven levels and "last". The
    // string, the level given as text, the three for the closed app and the one without a stamp
    // are missing.
    EXPECT_EQ(LogText(app),
        "2026-12-14T01:02:03Z INFO - info\n"
        "2026-12-14T01:02:03Z DEBUG - debug\n"
        "2026-12-14T01:02:03Z WARN - warn\n"
        "2026-12-14T01:02:03Z ERROR - error\n"
        "2026-12-14T01:02:03Z FATAL - fatal\n"
        "2026-12-14T01:02:03Z UNKNOWN_LEVEL - seven\n"
        "2026-12-14T01:02:03Z UNKNOWN_LEVEL - minus two\n"
        "2026-12-14T01:02:03Z INFO - last\n");
    // The bracket follows "VERBOSE | " directly, so the log prefix must be empty for this
    // requester, which is not loaded.
    const std::string context = "VERBOSE | [https://apps.invalid/requester.json|application-log] Validation failed: ";
    EXPECT_EQ(m_bus.Log().Count(context + "Type mismatch for message: Expected 'dictionary', got 'string'"), 1);
    EXPECT_EQ(m_bus.Log().Count(context + "Type mismatch for field 'level'"), 1);
    EXPECT_EQ(m_bus.Log().Count(context + "Required field 'timeStamp' missing"), 1);
    const std::string skipped =
        "VERBOSE | Skipping log for https://apps.invalid/closed.json because the app has been closed";
    EXPECT_EQ(m_bus.Log().Count(skipped), 1);
    // The request's log line hides the lines.
    EXPECT_EQ(m_bus.Log().Count("minus two"), 0);

    // The set of skipped URLs starts empty for each request, so the same batch raises the count
    // from one to two.
    EXPECT_TRUE(Ask(L"application-log", batch).empty());
    EXPECT_EQ(m_bus.Log().Count(skipped), 2);
}

TEST_F(ApplicationLogsTest, EachRequestIsAcknowledgedByItsRule)
{
    const std::wstring registered = L"https://apps.invalid/registered.json";
    const std::wstring unregistered = L"https://apps.invalid/unregistered.json";
    const std::wstring unknown = L"https://apps.invalid/unknown.json";
    // The two loaded apps differ only in this call: one has its logger, the other must be refused
    // by the send and user name requests.
    Load(registered)->RegisterAppLogger();
    Load(unregistered);
    const Base::QelValue::Dict name =
        Base::QelValue::Dict().Set(L"data", Base::QelValue::Dict().Set(L"userName", L"someone"));
    struct Case {
        std::wstring action;
        Base::QelValue::Dict payload;
        std::wstring sourceUrl;
        // Empty: nothing is sent.
        std::vector<std::string> sent;
    };
    // Success looks different for each action: application-log-send is followed by no message,
    // while application-log-username is acknowledged. The two application-log cases fail in the
    // batch stencil, so they register no logger that could change a later case.
    const std::vector<Case> cases = {
        {L"application-log", Base::QelValue::Dict().Set(L"payload", Base::QelValue::List()), registered,
            Ack("[https://apps.invalid/registered.json|application-log] Validation failed: Type mismatch for field "
                "'payload': Expected 'dictionary', got 'list'")},
        {L"application-log", Base::QelValue::Dict().Set(L"payload", Base::QelValue::Dict()), registered,
            Ack("[https://apps.invalid/registered.json|application-log] Validation failed: Required field "
                "'payload.messages' missing")},
        {L"application-log-send", {}, L"", Ack("Payload missing source url.")},
        {L"application-log-send", {}, unknown, Ack("App is unregistered. Will not send App Log.")},
        {L"application-log-send", {}, unregistered, Ack("AppLogger is not registered. Application log was not sent.")},
        {L"application-log-send", {}, registered, {}},
        {L"application-log-username", {}, L"", Ack("Payload missing source url.")},
        {L"application-log-username", {}, registered,
            Ack("[https://apps.invalid/registered.json|application-log-username] Validation failed: Required field "
                "'data' missing")},
        {L"application-log-username", name, unknown,
            Ack("AppConfigUrl: https://apps.invalid/unknown.json has a null App Instance.")},
        {L"application-log-username", name, unregistered,
            Ack("AppLogger is not registered. AppLogger Username not set.")},
        {L"application-log-username", name, registered, Ack("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.action + L" " + c.sourceUrl + L" " + Base::WriteJson(c.payload)));
        EXPECT_EQ(Ask(c.action, c.payload, c.sourceUrl), c.sent);
    }
}

}  // namespace
