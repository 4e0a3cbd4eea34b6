/*
 * Drives launch-app and launch-apps requests through a TopicBus and checks the messages that come
 * back, the apps that end up in the host's queue and the log. The fixture joins a server that
 * hands out manifests, a host that records queued apps and a bus that works on that host. A test
 * serves its manifests, sends requests built by LaunchData or by hand, then compares the received
 * JSON, mostly as text. The requests use the id "r", which the answers must carry.
 */
#include "MessageBus/Topics/ApplicationTopicDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "SuiteReleaseServer.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::AppObjectHost;
using TestSupport::TopicBus;

constexpr const char* kManifest = R"({"runtime": {"version": "30.1.2.3"}, "startup_app": {"uuid": "launched"}})";

class LaunchAppTest : public TestSupport::SuiteReleaseServer {
protected:
    // The manifest's URL (served as /files/<name>).
    static std::wstring Serve(const std::string& name, const std::string& json = kManifest)
    {
        return AppObjectHost::Serve(Server(), name, json);
    }

    // Empty options are left out of the request altogether, so a test that wants an explicit null
    // for qelLaunchOptions has to set it afterwards.
    static Base::QelValue::Dict LaunchData(const std::wstring& configUrl, Base::QelValue::Dict options = {})
    {
        Base::QelValue::Dict data = Base::QelValue::Dict().Set(L"configUrl", configUrl);
        if (!options.empty()) {
            data.Set(L"qelLaunchOptions", std::move(options));
        }
        return Base::QelValue::Dict().Set(L"data", std::move(data));
    }

    static std::string Text(const Base::QelValue::Dict& message) { return WideToUTF8(Base::WriteJson(message)); }

    // The failed acknowledgement of request "r". WriteJson quotes and escapes the error, so a text
    // with quotes in it can be passed as it is.
    static std::string Ack(const std::string& error)
    {
        return R"({"error":)" + WideToUTF8(Base::WriteJson(Base::QelValue(UTF8ToWide(error)))) +
            R"(,"messageId":"r","success":false})";
    }

    // m_bus is built from m_host and its cache, so m_host must stay declared first; it is then
    // also destroyed last.
    AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(LaunchAppTest, QueuesTheApplicationAndAnswersWithItsManifestOnceQueued)
{
    const std::wstring url = Serve("second.json");
    // With the requester loaded, LaunchApp finds it, so the "Could not retrieve app" warning
    // counted below must stay at zero.
    m_host.loaded[TopicBus::kSourceUrl] = m_host.MakeFromText(TopicBus::kSourceUrl, L"{}");
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"launch-app", L"r", LaunchData(url))));

    const auto received = m_bus.Received(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(Text(received[0]),
        R"({"broadcast":false,"messageId":"r","payload":{"action":"launch-app","manifest":{"runtime":{"version":"30.1.2.3"},"startup_app":{"uuid":"launched"}}},"topic":"application"})");
    ASSERT_EQ(m_host.queued.size(), 1u);
    const auto& app = m_host.queued[0];
    EXPECT_EQ(app->GetAppConfigUrl(), url);
    // A single launch has an origin of its own; the apps of a batch get LaunchAppsApiCall instead.
    EXPECT_EQ(app->GetLoadOrigin(), App::LoadOrigin::LaunchAppApiCall);
    EXPECT_FALSE(app->GetCommandLineInfo().HasNoUi());
    EXPECT_EQ(m_bus.Log().Count("WorkerThread | Processing task Message r"), 1);
    EXPECT_EQ(m_bus.Log().Count("Unable to process application topic message"), 0);
    EXPECT_EQ(m_bus.Log().Count("Could not retrieve app with sourceUrl"), 0);
    // The manifest message is the whole answer: no separate acknowledgement follows it, unlike
    // after launch-apps.
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

TEST_F(LaunchAppTest, LaunchOptionsReachTheApplication)
{
    struct Case {
        std::string name;
        Base::QelValue::Dict options;
        bool noUi;
        std::wstring userArgs;
    };
    const std::vector<Case> cases = {
        {"null-options", {}, false, L""},
        {"no-ui", Base::QelValue::Dict().Set(L"noUi", true).Set(L"appVersionId", L"v7"), true, L""},
        {"no-ui-false", Base::QelValue::Dict().Set(L"noUi", false), false, L""},
        {"plain?", Base::QelValue::Dict().Set(L"userAppConfigArgsStr", L"a=1&b=2"), false, L"a=1&b=2"},
        {"query?x=1", Base::QelValue::Dict().Set(L"userAppConfigArgsStr", L"?a=1"), false, L"a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Apps of earlier cases would stay in the queue; clearing it makes queued[0] the app of
        // this case.
        m_host.queued.clear();
        // The file name ends at the "?" of the case name, and the rest becomes the URL's query:
        // "query?x=1" gives query.json?x=1, and "plain?" gives plain.json with a bare "?". User
        // arguments are thus joined both to a URL with a parameter of its own and to one whose
        // query is empty.
        std::wstring url = Serve(c.name.substr(0, c.name.find('?')) + ".json");
        if (c.name.find('?') != std::string::npos) {
            url += UTF8ToWide(c.name.substr(c.name.find('?')));
        }
        Base::QelValue::Dict request = LaunchData(url, c.options);
        // LaunchData dropped the empty options, so this puts an explicit null in their place. It
        // must act like missing options: no --no-ui and no user arguments.
        if (c.name == "null-options") {
            request.FindDict(L"data")->Set(L"qelLaunchOptions", Base::QelValue());
        }
        ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"launch-app", L"r", request)));
        ASSERT_EQ(m_bus.Received(1).size(), 1u);
        ASSERT_EQ(m_host.queued.size(), 1u);
        const auto& app = m_host.queued[0];
        EXPECT_EQ(app->GetCommandLineInfo().HasNoUi(), c.noUi);
        EXPECT_EQ(app->GetUserAppConfigArgs(), c.userArgs);
        // The dollar prefix that LaunchApp adds to user parameters must not remain in the app's
        // config URL.
        EXPECT_EQ(app->GetAppConfigUrl().find(L"$$"), std::wstring::npos);
    }
    // The requester is not loaded in this test, so each of the five cases logs the warning once
    // and still launches its app.
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | LaunchApp; Could not retrieve app with sourceUrl: "
                                "https://apps.invalid/requester.json"),
        5);
}

TEST_F(LaunchAppTest, EachErrorComesBackAsAFailedAcknowledgement)
{
    const std::wstring url = Serve("errors.json");
    const std::string validation = "[https://apps.invalid/requester.json|launch-app] Validation failed: ";
    struct Case {
        Base::QelValue::Dict payload;
        std::string error;
    };
    // The cases fail at successive stages: the first three in the stencil, the empty URL at the
    // IsValid check, and the 404 when the app is created.
    const std::vector<Case> cases = {
        {{}, validation + "Required field 'data' missing"},
        {Base::QelValue::Dict().Set(L"data", 5),
            validation + "Type mismatch for field 'data': Expected 'dictionary', got 'integer'"},
        {LaunchData(url, Base::QelValue::Dict().Set(L"noUi", L"true")),
            validation + "Type mismatch for field 'data.qelLaunchOptions.noUi': Expected 'boolean', got 'string'"},
        {LaunchData(L""), "Invalid URI. Failed to normalize URI"},
        {LaunchData(UTF8ToWide(Server().HttpUrl("/status/404"))), "There was a problem adding the app to the queue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"launch-app", L"r", c.payload)));
        const auto received = m_bus.Received(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(Text(received[0]), Ack(c.error));
    }
    // A failure at one of these stages must leave nothing in the queue.
    EXPECT_TRUE(m_host.queued.empty());
}

TEST_F(LaunchAppTest, ABatchAnswersEachQueuedApplicationThenAcknowledges)
{
    const std::wstring first = Serve("first.json");
    const std::wstring second = Serve("second.json");
    // The options sit beside "data", where LaunchApps does not read them. Their noUi must
    // therefore not show up in the queued apps, which the HasNoUi check below confirms.
    const auto batch = [](Base::QelValue::List urls) {
        return Base::QelValue::Dict()
            .Set(L"data", Base::QelValue::Dict().Set(L"configUrlArray", std::move(urls)))
            .Set(L"qelLaunchOptions", Base::QelValue::Dict().Set(L"noUi", true));
    };
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(
        L"application", L"launch-apps", L"r", batch(Base::QelValue::List().Append(first).Append(5).Append(second)))));
    // Two valid elements give two launch-app messages, and the acknowledgement of the batch makes
    // three. The 5 between them leaves only a log entry.
    auto received = m_bus.Received(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(*received[0].FindDictByPath({L"payload"})->FindString(L"action"), L"launch-app");
    EXPECT_EQ(*received[1].FindString(L"messageId"), L"r");
    EXPECT_TRUE(received[1].FindDictByPath({L"payload", L"manifest"}));
    EXPECT_EQ(Text(received[2]), R"({"messageId":"r","success":true})");
    ASSERT_EQ(m_host.queued.size(), 2u);
    EXPECT_EQ(m_host.queued[0]->GetAppConfigUrl(), first);
    EXPECT_EQ(m_host.queued[1]->GetAppConfigUrl(), second);
    for (const auto& app : m_host.queued) {
        EXPECT_EQ(app->GetLoadOrigin(), App::LoadOrigin::LaunchAppsApiCall);
        EXPECT_FALSE(app->GetCommandLineInfo().HasNoUi());
    }
    // The error names launch-app and data.configUrl, not the array, because LaunchApps wraps each
    // element in a single launch request before it is validated.
    const std::string elementError = "[https://apps.invalid/requester.json|launch-app] Validation failed: Type "
                                     "mismatch for field 'data.configUrl': Expected 'string', got 'integer'";
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Error launching application within LaunchApps. Error: " + elementError), 1);

    // A batch that queues nothing fails with its last element's error; an
    // empty one succeeds.
    ASSERT_TRUE(
        m_bus.Send(TopicBus::Request(L"application", L"launch-apps", L"r", batch(Base::QelValue::List().Append(5)))));
    EXPECT_EQ(TopicBus::Texts(m_bus.Received(1)), std::vector<std::string>{Ack(elementError)});
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"launch-apps", L"r", batch(Base::QelValue::List()))));
    EXPECT_EQ(TopicBus::Texts(m_bus.Received(1)), std::vector<std::string>{R"({"messageId":"r","success":true})"});
    // A configUrlArray of the wrong type fails in the stencil of LaunchApps itself, so this error
    // names launch-apps and no element is tried.
    ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", L"launch-apps", L"r",
        Base::QelValue::Dict().Set(L"data", Base::QelValue::Dict().Set(L"configUrlArray", L"x")))));
    EXPECT_EQ(TopicBus::Texts(m_bus.Received(1)),
        std::vector<std::string>{Ack("[https://apps.invalid/requester.json|launch-apps] Validation failed: Type "
                                     "mismatch for field 'data.configUrlArray': Expected 'list', got 'string'")});
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
    // These are still the two apps of the first batch; the three later requests queued nothing.
    EXPECT_EQ(m_host.queued.size(), 2u);
}

}  // namespace
