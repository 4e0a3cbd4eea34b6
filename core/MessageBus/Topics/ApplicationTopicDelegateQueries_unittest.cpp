/*
 * Checks the replies of the "application" topic to three queries: launched-from,
 * get-desktop-owner-settings and get-service-settings. Each test first fills the test host with
 * loaded applications, a settings document or policies, then sends a request over the bus and in
 * most cases compares the complete JSON text that comes back, so the key set and the value types
 * are pinned too. The requests of one test share the host, and later steps build on the state that
 * earlier ones left, so the order of statements matters. The log also adds up over a test, which
 * the counts of log lines rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppObjectHost.h"
#include "MessageBus/Topics/ApplicationTopicDelegate.h"
#include "TopicBus.h"
#include "Utils/Base/TextConversions.h"

namespace {

using TestSupport::TopicBus;

class ApplicationQueriesTest : public ::testing::Test {
protected:
    // What the program sent for one request of the topic.
    std::vector<std::string> Ask(const std::wstring& action, Base::QelValue::Dict payload = {},
        const std::wstring& sourceUrl = TopicBus::kSourceUrl)
    {
        // Requests carry the message id "q", which is why the expected replies contain
        // "messageId":"q". Callers expect exactly one text per request, so replies to an earlier
        // request must not turn up again in a later list.
        EXPECT_TRUE(m_bus.Send(TopicBus::Request(L"application", action, L"q", std::move(payload), sourceUrl)));
        return TopicBus::Texts(m_bus.ReceivedAll());
    }

    // Declared before the bus, which takes pointers into it: members are built in this order and
    // destroyed in reverse, so the host outlives the bus.
    TestSupport::AppObjectHost m_host;
    TopicBus m_bus{&m_host, m_host.host.cache, &m_host.desktopOwnerSettings, &m_host.masterConfig};
};

// The source is derived from the application's --parent-source switch: EXPLORER.EXE gives
// "shortcut", Cmd.exe gives "command-line", no switch gives "other", and "cvns-protocol" comes
// back unchanged.
TEST_F(ApplicationQueriesTest, LaunchedFromNamesTheParentSource)
{
    const struct {
        std::wstring parentSwitch;
        std::string source;
    } cases[] = {
        {L"--parent-source=EXPLORER.EXE", "shortcut"},
        {L"--parent-source=Cmd.exe", "command-line"},
        {L"", "other"},
        {L"--parent-source=cvns-protocol", "cvns-protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.parentSwitch));
        std::vector<std::wstring> switches;
        // The empty entry means an application started with no switches, not one with an empty
        // switch.
        if (!c.parentSwitch.empty()) {
            switches.push_back(c.parentSwitch);
        }
        // Replaces the application stored under the requester's URL, so the next request sees this
        // round's switches.
        m_host.loaded[TopicBus::kSourceUrl] = m_host.MakeFromText(TopicBus::kSourceUrl, L"{}", switches);
        EXPECT_EQ(Ask(L"launched-from"),
            std::vector<std::string>{
                R"({"broadcast":false,"messageId":"q","payload":{"action":"launched-from","source":")" + c.source +
                R"("},"topic":"application"})"});
    }
    // One line for each of the four rounds.
    EXPECT_EQ(
        m_bus.Log().Count("VERBOSE | Processed launched-from message for https://apps.invalid/requester.json"), 4);

    // Nothing is loaded under this URL. The reply is then an error acknowledgement without topic
    // or payload, not the source "other".
    EXPECT_EQ(Ask(L"launched-from", {}, L"https://apps.invalid/other.json"),
        std::vector<std::string>{
            R"({"error":"Failed to retrieve app with url https://apps.invalid/other.json unable to give launched-from information.","messageId":"q","success":false})"});
}

// The reply has two forms. The plain one carries the document's applicationSettings; the policy
// one carries a single entry keyed by the requester's URL. The policy form needs useSourceUrl as a
// boolean true, secure-by-default switched on and a loaded application; the first four requests
// each lack one of these and get the plain form.
TEST_F(ApplicationQueriesTest, DesktopOwnerSettingsInThePlainAndThePolicyForm)
{
    const std::wstring url = L"https://apps.invalid/policy.json";
    const auto app = m_host.MakeFromText(url, L"{}");
    app->SetPermissions(Base::QelValue::Dict().Set(L"System", Base::QelValue::Dict().Set(L"launch", true)));
    m_host.loaded[url] = app;
    // The plain form passes this entry on as it is, although it belongs to x.json and the
    // requester is policy.json.
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict().Set(
        L"applicationSettings", Base::QelValue::Dict().Set(L"https://apps.invalid/x.json", Base::QelValue::Dict()));
    m_host.desktopOwnerSettings.systemApps = Base::QelValue::Dict().Set(L"home", L"https://apps.invalid/home.json");
    const std::string plain =
        R"({"broadcast":false,"messageId":"q","payload":{"action":"get-desktop-owner-settings","applicationSettingsExists":true,"corvaneSystemApplications":{"home":"https://apps.invalid/home.json"},"desktopOwnerFileExists":true,"payload":{"https://apps.invalid/x.json":{}},"success":true},"topic":"application"})";
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", {}, url), std::vector<std::string>{plain});
    // Here the flag is the string "true", not a boolean, and the reply stays plain.
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", L"true"), url),
        std::vector<std::string>{plain});
    m_host.masterConfig.SetSecureByDefault(false);
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true), url),
        std::vector<std::string>{plain});
    // Stays on for the rest of the test. Now the missing application is what keeps the reply
    // plain.
    m_host.masterConfig.SetSecureByDefault(true);
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true),
                  L"https://apps.invalid/not-loaded.json"),
        std::vector<std::string>{plain});

    // The policy matching the application, replacing its own keys.
    m_host.desktopOwnerSettings.policies->Update(
        Base::QelValue::Dict().Set(url, Base::QelValue::Dict().Set(L"own", 1).Set(L"licenses", L"replaced")));
    // The common start of the next two replies, cut just before the value of the requester's key,
    // so each case adds only that entry and the closing braces.
    const std::string form =
        R"({"broadcast":false,"messageId":"q","payload":{"action":"get-desktop-owner-settings","applicationSettingsExists":true,"corvaneSystemApplications":{"home":"https://apps.invalid/home.json"},"desktopOwnerFileExists":true,"payload":{"https://apps.invalid/policy.json":)";
    // The application's keys win over the policy's: "licenses" is the application's empty list and
    // not "replaced", while "own", which the application lacks, is kept.
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true), url),
        std::vector<std::string>{form +
            R"({"extensions":[],"licenses":[],"own":1,"permissions":{"System":{"launch":true}}}},"success":true},"topic":"application"})"});
    EXPECT_EQ(m_bus.Log().Count("is empty, trying for default policy"), 0);

    // No matching policy: the default one, else nothing but the three keys;
    // the flags are true in this form even without a settings document.
    m_host.desktopOwnerSettings.policies->Update(
        Base::QelValue::Dict().Set(L"default", Base::QelValue::Dict().Set(L"default", true)));
    // Only "default" is left, so the lookup by URL misses and the default policy is merged with
    // the application's keys in the same way.
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true), url),
        std::vector<std::string>{form +
            R"({"default":true,"extensions":[],"licenses":[],"permissions":{"System":{"launch":true}}}},"success":true},"topic":"application"})"});
    m_host.desktopOwnerSettings.policies->Update({});
    m_host.desktopOwnerSettings.document.reset();
    m_host.desktopOwnerSettings.systemApps = {};
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict();
    // applicationSettingsExists is true here although the document just set holds no
    // applicationSettings.
    EXPECT_EQ(Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true), url),
        std::vector<std::string>{
            R"({"broadcast":false,"messageId":"q","payload":{"action":"get-desktop-owner-settings","applicationSettingsExists":true,"corvaneSystemApplications":{},"desktopOwnerFileExists":true,"payload":{"https://apps.invalid/policy.json":{"extensions":[],"licenses":[],"permissions":{"System":{"launch":true}}}},"success":true},"topic":"application"})"});
    // Two misses: the request answered from "default" and the one answered with no policy at all.
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Policy for https://apps.invalid/policy.json is empty, trying for default "
                                "policy"),
        2);
}

TEST_F(ApplicationQueriesTest, TheKeyOfAFileUrlHasForwardSlashes)
{
    const std::wstring url = L"file:///C:\\apps\\local.json";
    // The application is made from another URL than the one it is stored under, so the "C:/" in
    // the reply shows that the key comes from the request.
    m_host.loaded[url] = m_host.MakeFromText(L"file:///apps/local.json", L"{}");
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict();
    // The policy form comes back without touching secure-by-default, so this test relies on a
    // fresh configuration having it on.
    const auto sent = Ask(L"get-desktop-owner-settings", Base::QelValue::Dict().Set(L"useSourceUrl", true), url);
    // An assertion that ends the test, because sent[0] below needs an element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("payload":{"file:///C:/apps/local.json":{)"), std::string::npos) << sent[0];
    // The log writes the URL's backslashes escaped.
    EXPECT_EQ(m_bus.Log().Count("VERBOSE | Policy for file:///C:\\\\apps\\\\local.json is empty"), 1);
}

// A document without "services" and one with an empty list are answered alike, with an error and
// success false. A list with entries comes back unchanged under "settings".
TEST_F(ApplicationQueriesTest, ServiceSettingsListTheConfiguredServices)
{
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict();
    const std::string none =
        R"({"broadcast":false,"messageId":"q","payload":{"action":"get-service-settings","error":"services not configured","success":false},"topic":"application"})";
    EXPECT_EQ(Ask(L"get-service-settings"), std::vector<std::string>{none});
    Base::QelValue::List services;
    services.Append(Base::QelValue(Base::QelValue::Dict().Set(L"name", L"svc")));
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict().Set(L"services", services);
    EXPECT_EQ(Ask(L"get-service-settings"),
        std::vector<std::string>{
            R"({"broadcast":false,"messageId":"q","payload":{"action":"get-service-settings","settings":[{"name":"svc"}],"success":true},"topic":"application"})"});
    m_host.desktopOwnerSettings.document = Base::QelValue::Dict().Set(L"services", Base::QelValue::List());
    EXPECT_EQ(Ask(L"get-service-settings"), std::vector<std::string>{none});
}

// Until a settings document is read, the replies are those of no document.
TEST_F(ApplicationQueriesTest, WithoutSettingsTheRepliesAreThoseOfNoDocument)
{
    m_host.loaded[TopicBus::kSourceUrl] = m_host.MakeFromText(TopicBus::kSourceUrl, L"{}");
    // Having no document is no failure for this action: success stays true and the two flags are
    // false. The service query below does fail, with the same text as for a document without
    // services.
    EXPECT_EQ(Ask(L"get-desktop-owner-settings"),
        std::vector<std::string>{
            R"({"broadcast":false,"messageId":"q","payload":{"action":"get-desktop-owner-settings","applicationSettingsExists":false,"corvaneSystemApplications":{},"desktopOwnerFileExists":false,"payload":{},"success":true},"topic":"application"})"});
    EXPECT_EQ(Ask(L"get-service-settings"),
        std::vector<std::string>{
            R"({"broadcast":false,"messageId":"q","payload":{"action":"get-service-settings","error":"services not configured","success":false},"topic":"application"})"});
}

}  // namespace
