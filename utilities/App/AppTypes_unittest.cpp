/*
 * Checks the text forms of the application enums, of errors and of application descriptions.
 * Values outside each enumeration are cast in on purpose, and the log and assertion recorders then
 * show that every such call leaves exactly one message and one report. The last test builds
 * descriptions from a parsed command line and compares their whole text.
 */
#include "App/AppTypes.h"

#include <cstdint>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "App/AppDescription.h"
#include "AssertRecorder.h"
#include "TestLog.h"
#include "Utils/Base/CommandLine.h"

namespace {

// The first and last value of each table are compared, since a name missing or added in between
// would shift the last one.
TEST(AppTypesTest, NamesOfKnownValues)
{
    EXPECT_STREQ(App::ApplicationStateToString(App::ApplicationState::Created), "Created");
    EXPECT_STREQ(App::ApplicationStateToString(App::ApplicationState::Uninstalling), "Uninstalling");
    EXPECT_STREQ(App::FailureReasonToString(App::FailureReason::Crashed), "Crashed");
    EXPECT_STREQ(App::FailureReasonToString(App::FailureReason::QelLoadError), "QelLoadError");
    EXPECT_STREQ(App::LoadOriginToString(App::LoadOrigin::AppRelaunch), "AppRelaunch");
    EXPECT_STREQ(App::LoadOriginToString(App::LoadOrigin::FallbackResolverManifestAssesment),
        "FallbackResolverManifestAssesment");
    EXPECT_STREQ(App::LoadOriginToString(App::LoadOrigin::OrphanedAppAdopted), "OrphanedAppAdopted");
}

TEST(AppTypesTest, UnknownValuesAreLoggedReportedAndNamedUnknown)
{
    // The calls are wrapped in functions so that each runs only inside the loop, once the
    // recorders exist. 9, 6 and 12 are the first values past the end of their tables; -1 and
    // INT32_MIN cover the negative side.
    const struct {
        std::function<const char*()> toString;
        const char* message;
        const char* function;
    } cases[] = {
        {[] { return App::ApplicationStateToString(static_cast<App::ApplicationState>(9)); }, "Unknown app state",
            "ApplicationStateToString"},
        {[] { return App::ApplicationStateToString(static_cast<App::ApplicationState>(-1)); }, "Unknown app state",
            "ApplicationStateToString"},
        {[] { return App::FailureReasonToString(static_cast<App::FailureReason>(6)); }, "Unknown app failure reason",
            "FailureReasonToString"},
        {[] { return App::LoadOriginToString(static_cast<App::LoadOrigin>(12)); }, "Unknown load origin",
            "LoadOriginToString"},
        {[] { return App::LoadOriginToString(static_cast<App::LoadOrigin>(INT32_MIN)); }, "Unknown load origin",
            "LoadOriginToString"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Both recorders are made anew for each case, so the counts below cover one call only.
        TestSupport::TestLog log;
        TestSupport::AssertRecorder asserts;
        EXPECT_STREQ(c.toString(), "<Unknown>");
        EXPECT_EQ(log.Messages(), std::vector<std::string>{std::string("VERBOSE | ") + c.message});
        // Stops the test when there is no report, because the next lines read element 0.
        ASSERT_EQ(asserts.Reports().size(), 1u);
        // The report holds wide text; widening char by char is enough because these messages are
        // plain ASCII.
        EXPECT_EQ(asserts.Reports()[0].message, std::wstring(c.message, c.message + strlen(c.message)));
        EXPECT_EQ(asserts.Reports()[0].expression, "false");
        // The expected name is that of the public function, not of the shared template that raises
        // the assertion.
        EXPECT_EQ(asserts.Reports()[0].function, c.function);
    }
}

TEST(AppTypesTest, TextForms)
{
    EXPECT_EQ(App::AppErrorToString({App::FailureReason::NotResponding, "x"}), "[NotResponding] x");
    // The two bytes C3 A9 are one UTF-8 character and must come through unchanged.
    EXPECT_EQ(App::AppErrorToString({App::FailureReason::QelLoadError, "caf\xC3\xA9"}), "[QelLoadError] caf\xC3\xA9");

    const CommandLineInfo commandLine(Base::CommandLine::FromTokens({L"qel", L"--config=https://h/app.json"}), L"");
    const App::AppDescription description(L"https://h/app.json", L"https://h/app.json", L"u-1", Version(1, 2, 3, 4),
        L"", App::Type::Service, commandLine);
    // The text carries the URL, UUID, version and realm; the type Service does not appear in it.
    // An empty realm still prints its quotes.
    EXPECT_EQ(App::AppDescriptionToString(description),
        L"appConfigUrl: 'https://h/app.json', appUUID: 'u-1', runtimeVersion: 1.2.3.4, securityRealm: ''");
    EXPECT_EQ(description.commandLineInfo.GetCommandLine(), commandLine.GetCommandLine());

    // A version that cannot be parsed prints as nothing, while its label and the comma after it
    // stay.
    const App::AppDescription invalidVersion(
        L"i", L"i", L"u", Version(L"not a version"), L"realm", App::Type::Application, commandLine);
    EXPECT_EQ(App::AppDescriptionToString(invalidVersion),
        L"appConfigUrl: 'i', appUUID: 'u', runtimeVersion: , securityRealm: 'realm'");
}

}  // namespace
