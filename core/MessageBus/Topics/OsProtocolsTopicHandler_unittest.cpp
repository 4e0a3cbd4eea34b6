/*
 * Runs the handler against two drivers: the platform's own, which these tests expect to answer
 * "Not implemented", and a scripted one whose calls succeed. Ask builds a message from JSON,
 * passes it to a new handler and returns the answer. The record belongs to the fixture and
 * outlasts those handlers, so a test can look at what a request left in it. Failures are compared
 * as complete texts, which pins the order of the checks as well as the nesting of contexts.
 */
#include "MessageBus/Topics/OsProtocolsTopicHandler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "AssertRecorder.h"
#include "Cache/QELCache.h"
#include "DesktopOwnerSettings/DosReaderImpl.h"
#include "JsonDict.h"
#include "PolicyContainers.h"
#include "TempFolder.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"

namespace OsProtocols {
namespace {

// A driver of a platform that registers custom protocols, answering the
// state it is given.
class ScriptedDriver : public OsProtocolsStorageDriver {
public:
    // Ignores the URL and succeeds whatever the name, so the tests see what the handler does after
    // a success.
    util::VoidOrError RegisterProtocol(const LocatedProtocolName& name, const GURL&) override
    {
        m_calls.insert("register " + ToString(name));
        return util::Success();
    }
    util::VoidOrError UnregisterProtocol(const LocatedProtocolName& name) override
    {
        m_calls.insert("unregister " + ToString(name));
        return util::Success();
    }
    // Gives the scripted state for any name; a test sets it before asking.
    util::ValueOrError<ProtocolRegistration> GetProtocolState(const LocatedProtocolName&) override { return m_state; }
    util::VoidOrError RegisterCvnLinksHandler(const Base::FilePath&) override { return util::Success(); }
    util::BoolOrError HasCvnLinksHandler(std::int32_t) override { return false; }

    ProtocolRegistration m_state{RegistrationState::Missing, std::nullopt};
    // Being a set, it shows which calls were made, but not their order or how often each came.
    std::set<std::string> m_calls;
};

// The canonical spelling of the URL that the registration test sends partly in capitals; the
// record is searched with this one.
constexpr char kManifest[] = "https://example.com/app.json";

class OsProtocolsTopicHandlerTest : public testing::Test {
protected:
    OsProtocolsTopicHandlerTest()
    {
        // Loaded before any request is made. A name missing from this list, such as "refused",
        // meets the name rules and fails only at the settings check.
        m_dosReader.UpdateDos(
            TestSupport::JsonDict(LR"({"desktopSettings": {"customProtocols": {"allowList": ["my-app", "My-App"]}}})"));
    }

    // The handler's answer to a message of the topic with the payload.
    std::optional<util::ValueOrError<MessageBus::QelMessagePayload>> Ask(
        OsProtocolsStorageDriver& driver, const std::string& payload, const std::string& topic = "os-protocols")
    {
        // The payload is pasted in as raw JSON, so a case can send a wrong type, such as 7 or null
        // where a string is required.
        const auto message = MessageBus::ToQelMessage::FromJson(
            UTF8ToWide(R"({"messageId": "m1", "topic": ")" + topic + R"(", "payload": )" + payload + "}"));
        EXPECT_TRUE(message.has_value()) << payload;
        // A new handler for each message is enough, because whatever lasts is kept in the record
        // and the driver.
        OsProtocolsTopicHandler handler(&driver, &m_prefs, &m_dosReader);
        return handler.OnToQelMessage(message.get_value());
    }

    // Reads the preference directly, so it also shows entries that the helper would skip.
    Base::QelValue Record() const { return m_cache->GetPrefOrDefault(kRegistrationsPrefKey); }

    // The order of these members matters: the cache takes its path from the folder, the record
    // takes the cache, and the reader takes the collector's address, so each is declared after
    // what it uses.
    TestSupport::TempFolder m_folder;
    std::shared_ptr<QEL::Models::QELCache> m_cache = std::make_shared<QEL::Models::QELCache>(
        std::make_shared<FileSystem>(), (m_folder.Path() / "cache.dat").wstring());
    OsProtocolsPrefsHelperImpl m_prefs{m_cache};
    // The settings of a desktop owner who allows only the names "my-app" and
    // "My-App".
    Analytics::AnalyticsCollectorImpl m_collector{std::make_unique<Analytics::EmptyEventSupplierImpl>()};
    DesktopOwnerSettings::DosReaderImpl m_dosReader{&m_collector, TestSupport::MakePoliciesContainer()};
    std::unique_ptr<OsProtocolsStorageDriver> m_platformDriver = OsProtocolsStorageDriver::Create();
};

// Some payloads break two rules at once, and the expected text shows which is checked first: with
// the name "cvn" and the URL 7, the error is about the URL's type. The last three pass every check
// and fail only in the driver.
TEST_F(OsProtocolsTopicHandlerTest, RequestsFailInTheFixedOrderWithNestedContexts)
{
    const std::string url = std::string(",\"handlerManifestUrl\":\"") + kManifest + "\"";
    const struct {
        const char* payload;
        std::string error;
    } cases[] = {
        {R"({"action":"Register","protocolName":"my-app"})", "Unknown action 'Register'"},
        {R"({"action":"register"})", "Core message validation failed: Required field 'handlerManifestUrl' missing"},
        {R"({"action":"register","protocolName":"cvn","handlerManifestUrl":7})",
            "Core message validation failed: Type mismatch for field 'handlerManifestUrl': Expected 'string', got "
            "'integer'"},
        {R"({"action":"register","protocolName":"cvn","handlerManifestUrl":"FTP://Example.com/a.json"})",
            "Invalid manifest URL 'FTP://Example.com/a.json': The URL scheme is not allowed: "
            "'ftp://example.com/a.json'"},
        {R"({"action":"register","handlerManifestUrl":"https://example.com/a.json"})",
            "Protocol name invalid: Core message validation failed: Required field 'protocolName' missing"},
        {R"({"action":"unregister","protocolName":null})",
            "Protocol name invalid: Core message validation failed: Type mismatch for field 'protocolName': Expected "
            "'string', got 'null'"},
        {R"({"action":"get-state","protocolName":"cvn"})",
            "Protocol name invalid: Invalid protocol name 'cvn': The 'cvn'/'cvns'/'corvane' protocol names are not "
            "allowed"},
        {R"({"action":"get-state","protocolName":""})",
            "Protocol name invalid: Invalid protocol name '': The protocol name may only contain letters, numbers, "
            "'_' and '-'"},
        {R"({"action":"unregister","protocolName":"refused"})",
            "Protocol name invalid: Protocol name 'refused' not allowed by DOS settings"},
        {R"({"action":"get-state","protocolName":"my-app"})", "Storage driver failure: Not implemented"},
        {R"({"action":"unregister","protocolName":"my-app"})", "Storage driver failure: Not implemented"},
        {R"({"action":"register","protocolName":"my-app","handlerManifestUrl":"https://example.com/a.json"})",
            "Storage driver failure: Not implemented"},
    };
    for (const auto& c : cases) {
        const auto answer = Ask(*m_platformDriver, c.payload);
        // These two end the test on failure, since the lines after them dereference the answer and
        // read its error.
        ASSERT_TRUE(answer.has_value()) << c.payload;
        ASSERT_TRUE(answer->has_error()) << c.payload;
        EXPECT_EQ(answer->get_error(), c.error) << c.payload;
    }
    // A failing driver leaves the record as it was.
    EXPECT_EQ(Record(), Base::QelValue(Base::QelValue::Dict()));
}

// The payload is one the handler would take on its own topic, so the topic "system" is the only
// reason for getting no answer.
TEST_F(OsProtocolsTopicHandlerTest, OtherTopicsAreLeftToTheRouter)
{
    EXPECT_FALSE(Ask(*m_platformDriver, R"({"action":"get-state","protocolName":"my-app"})", "system").has_value());
}

TEST_F(OsProtocolsTopicHandlerTest, ADriverThatRegistersHasTheRegistrationRecorded)
{
    ScriptedDriver driver;
    const auto registered = Ask(
        driver, R"({"action":"register","protocolName":"My-App","handlerManifestUrl":"HTTPS://Example.com/app.json"})");
    // Two layers are tested: the outer one says that the handler took the message, the inner one
    // that the request succeeded.
    ASSERT_TRUE(registered.has_value() && registered->has_value());
    EXPECT_TRUE(registered->get_value().AsDict().empty());
    EXPECT_EQ(
        m_prefs.GetAssociatedProtocols(GURL(kManifest)), std::set<LocatedProtocolName>({{Registry::HKCU, "My-App"}}));

    const auto unregistered = Ask(driver, R"({"action":"unregister","protocolName":"My-App"})");
    ASSERT_TRUE(unregistered.has_value() && unregistered->has_value());
    EXPECT_TRUE(m_prefs.GetAssociatedProtocols(GURL(kManifest)).empty());
    // The driver is given the name under HKCU, although the request named no root.
    EXPECT_EQ(driver.m_calls, std::set<std::string>({"register HKCU:My-App", "unregister HKCU:My-App"}));
}

// The URL key is in each reply, and is null unless the driver supplies a URL with a registered
// state.
TEST_F(OsProtocolsTopicHandlerTest, GetStateAnswersTheDriversState)
{
    ScriptedDriver driver;
    const struct {
        ProtocolRegistration registration;
        const char* json;
    } cases[] = {
        {{RegistrationState::Missing, std::nullopt}, R"({"handlerManifestUrl":null,"state":"Missing"})"},
        {{RegistrationState::Malformed, std::nullopt}, R"({"handlerManifestUrl":null,"state":"Malformed"})"},
        {{RegistrationState::Registered, GURL("HTTPS://Example.com/app.json")},
            R"({"handlerManifestUrl":"https://example.com/app.json","state":"Registered"})"},
    };
    for (const auto& c : cases) {
        driver.m_state = c.registration;
        const auto answer = Ask(driver, R"({"action":"get-state","protocolName":"my-app"})");
        ASSERT_TRUE(answer.has_value() && answer->has_value()) << c.json;
        // The JSON text has its keys in alphabetical order, so handlerManifestUrl comes first
        // although the handler sets the state first.
        EXPECT_EQ(WideToUTF8(Base::WriteJson(answer->get_value().AsDict())), c.json);
    }

    // Made after the loop and before the contradictory state is asked for, so the one report
    // expected below belongs to that request.
    TestSupport::AssertRecorder asserts;
    driver.m_state = ProtocolRegistration(RegistrationState::Registered, std::nullopt);
    const auto answer = Ask(driver, R"({"action":"get-state","protocolName":"my-app"})");
    // The contradiction does not turn the answer into an error; it shows only in the report.
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    ASSERT_EQ(asserts.Reports().size(), 1u);
    // This is the text handed to the assertion macro, not the name of the handler's variable, so
    // the two have to be kept in step by hand.
    EXPECT_EQ(asserts.Reports()[0].expression, "result->handler_manifest_url");
    EXPECT_EQ(asserts.Reports()[0].function, "OnGetStateMessage");
}

// The constructor goes on after the first failed assertion, so two null pointers give two reports,
// in the order of the checks.
TEST_F(OsProtocolsTopicHandlerTest, ANullDriverOrRecordIsReported)
{
    // Has to exist before Create, because the assertions are raised in the constructor.
    TestSupport::AssertRecorder asserts;
    const auto handler = OsProtocolsTopicHandler::Create(nullptr, nullptr, &m_dosReader);
    // Only the name is asked for; a request that passed validation would go on to use the null
    // driver.
    EXPECT_STREQ(handler->GetName(), "OsProtocolsTopicHandler");
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "driver_");
    EXPECT_EQ(asserts.Reports()[1].expression, "prefs_");
    EXPECT_EQ(asserts.Reports()[1].function, "OsProtocolsTopicHandler");
}

}  // namespace
}  // namespace OsProtocols
