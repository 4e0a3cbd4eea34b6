/*
 * Checks the close request and the handling of its answers over a test bus with a peer that
 * records what it receives. The fixture puts applications into the host's loaded map and endpoints
 * into the handler's registry, the two places SendCloseApp depends on. The tests then compare
 * three things: the returned flag, the messages at the peer and the number of matching log lines.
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

class CloseAppTest : public ::testing::Test {
protected:
    // The default manifest carries a uuid; passing "{}" gives an application that loads but has
    // none.
    void Load(const std::wstring& url, const std::wstring& manifest = LR"({"startup_app": {"uuid": "app-uuid"}})")
    {
        m_host.loaded[url] = m_host.MakeFromText(url, manifest);
    }
    MessageBus::EndpointIdRegistry& Endpoints() { return *m_bus.Handler().GetEndpointIdRegistry(); }

    TestSupport::AppObjectHost m_host;
    // Must stay below m_host: members are built in declaration order and destroyed in reverse, and
    // the bus is given a pointer to the host and its cache.
    TopicBus m_bus{&m_host, m_host.host.cache};
};

TEST_F(CloseAppTest, TheRuntimeOfTheApplicationIsAskedOnce)
{
    const std::wstring url = L"https://apps.invalid/close.json";
    Load(url);
    Endpoints().Set(url, m_bus.PeerEndpoint());
    EXPECT_TRUE(ApplicationTopicDelegate().SendCloseApp(url));
    const auto received = m_bus.ReceivedAll();
    ASSERT_EQ(received.size(), 1u);
    Base::QelValue::Dict message = received[0];
    const std::wstring* id = message.FindString(L"messageId");
    ASSERT_TRUE(id);
    // The id is checked for its length alone and then removed, so the rest of the message can be
    // compared as one exact JSON text.
    EXPECT_EQ(id->size(), 36u) << WideToUTF8(*id);
    message.Remove(L"messageId");
    EXPECT_EQ(WideToUTF8(Base::WriteJson(message)),
        R"({"broadcast":true,"payload":{"action":"close-app","sourceUrl":"https://apps.invalid/close.json","uuid":"app-uuid"},"topic":"application"})");
    EXPECT_EQ(
        m_bus.Log().Count("VERBOSE | Sending close-app message for app: " + WideToUTF8(url) + "; uuid: app-uuid"), 1);
}

TEST_F(CloseAppTest, NothingIsSentWithoutApplicationUuidOrEndpointAndAnUnconfirmedSendFails)
{
    const std::wstring noUuid = L"https://apps.invalid/no-uuid.json";
    const std::wstring noEndpoint = L"https://apps.invalid/no-endpoint.json";
    const std::wstring nobody = L"https://apps.invalid/nobody.json";
    // Each URL lacks just one thing. This one has an endpoint but no uuid, the next a uuid but no
    // endpoint, and the last has both, but its socket path leads to no listener, so only the send
    // itself can fail.
    Load(noUuid, L"{}");
    Endpoints().Set(noUuid, m_bus.PeerEndpoint());
    Load(noEndpoint);
    Load(nobody);
    Endpoints().Set(nobody, EndpointId("/nonexistent/runtime.sock"));
    const struct {
        std::wstring url;
        std::string line;
    } cases[] = {
        {L"https://apps.invalid/unknown.json",
            "VERBOSE | SendCloseApp; Unable to retrieve app for strSourceUrl: https://apps.invalid/unknown.json"},
        {noUuid, "VERBOSE | SendCloseApp; uuid for app: https://apps.invalid/no-uuid.json; is empty"},
        {noEndpoint,
            "VERBOSE | SendCloseApp; Unable to get runtime message hwnd for: https://apps.invalid/no-endpoint.json"},
        {nobody, "VERBOSE | Error sending message, error="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.url));
        // A temporary delegate per case is enough, since the result depends on the host and the
        // registry and not on the object.
        EXPECT_FALSE(ApplicationTopicDelegate().SendCloseApp(c.url));
        EXPECT_EQ(m_bus.Log().Count(c.line), 1);
    }
    EXPECT_TRUE(m_bus.ReceivedAll().empty());
}

TEST_F(CloseAppTest, TheRuntimesAnswersAreOnlyLogged)
{
    const std::string url = WideToUTF8(TopicBus::kSourceUrl);
    struct Case {
        std::wstring action;
        Base::QelValue::Dict payload;
        std::string line;
    };
    // The last two cases cover both ways validation can fail: the field is absent, or it holds the
    // number 3 where a string is required.
    const std::vector<Case> cases = {
        {L"close-app-requested", {}, "VERBOSE | App: " + url + "; acknowledged our close-app message"},
        {L"close-app-error", Base::QelValue::Dict().Set(L"error", L"windows refused"),
            "VERBOSE | Close app error received for: " + url + "; error: windows refused"},
        {L"close-app-error", {},
            "VERBOSE | [" + url + "|close-app-error] Validation failed: Required field 'error' missing"},
        {L"close-app-error", Base::QelValue::Dict().Set(L"error", 3),
            "VERBOSE | [" + url + "|close-app-error] Validation failed: Type mismatch for field 'error'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(m_bus.Send(TopicBus::Request(L"application", c.action, L"c", c.payload)));
        EXPECT_EQ(m_bus.Log().Count(c.line), 1);
        // No acknowledgement may reach the peer, not even for a malformed answer, because both
        // actions use the Never rule.
        EXPECT_TRUE(m_bus.ReceivedAll().empty());
    }
    // The handlers return nothing to ProcessAction, so its general error line must not appear
    // beside their own.
    EXPECT_EQ(m_bus.Log().Count("Unable to process"), 0);
}

}  // namespace
