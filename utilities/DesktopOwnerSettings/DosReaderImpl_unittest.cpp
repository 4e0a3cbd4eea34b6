/*
 * Feeds JSON documents to a DosReaderImpl through UpdateDos and checks its answers together with
 * their side effects, namely the log lines and the analytics event. Most tests replace the
 * document several times on one reader, so they also show what an update replaces and what it
 * leaves in place. Log counts depend on where a TestLog is created, before or after the update.
 * The last test asks questions on two threads while a third one keeps updating.
 */
#include "DesktopOwnerSettings/DosReaderImpl.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "JsonDict.h"
#include "PolicyContainers.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/MatchPattern/url/GURL.h"

namespace {

using DesktopOwnerSettings::DosReader;
using TestSupport::JsonDict;
using TestSupport::MakePoliciesContainer;

// Each test gets a fresh collector and reader, but within a test every Read replaces the document
// of the same reader. References returned by earlier calls therefore see the new document, while
// policies can carry over from an earlier one.
class DosReaderTest : public testing::Test {
protected:
    // A reader holding the document.
    DesktopOwnerSettings::DosReaderImpl& Read(const std::wstring& document)
    {
        m_reader.UpdateDos(JsonDict(document));
        return m_reader;
    }
    // Takes the event out of the collector, so that a case cannot see the event of the case before
    // it; the std::nullopt checks rely on this.
    std::optional<Base::QelValue::Dict> QelControlsEvent() { return m_collector.ExtractEvent(L"qelControls"); }

    // Declared before the reader, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    Analytics::AnalyticsCollectorImpl m_collector{std::make_unique<Analytics::EmptyEventSupplierImpl>()};
    DesktopOwnerSettings::DosReaderImpl m_reader{&m_collector, MakePoliciesContainer()};
};

// The argument is raw JSON of any type, so "[]" can stand where a dictionary is expected.
std::wstring WithDeployment(const std::wstring& deployment)
{
    return LR"({"desktopSettings": {"deployment": )" + deployment + L"}}";
}

// Maps a missing pattern to a fixed text, so one string column in a table can expect either a
// pattern or none.
std::string PatternText(const std::optional<Base::VersionPattern>& pattern)
{
    return pattern ? pattern->ToString() : "(none)";
}

// Walks through every result code once or more and checks answer, event and log together for each.
TEST_F(DosReaderTest, VersionPatternOfThisProgram)
{
    // The result column uses bare numbers because the enum is private to the implementation file;
    // this also catches a renumbering. Codes 1 to 3 expect no warning, since only a pattern that
    // is text but unusable is logged.
    const struct {
        std::wstring qelControls;
        const char* pattern;
        int result;
        const char* warning;
    } cases[] = {
        {LR"({"versionPattern": "11.*.*.*"})", "11.*.*.*", 0, nullptr},
        {LR"({"versionPattern": "34.1.2.*"})", "34.1.2.*", 0, nullptr},
        {LR"("11.*.*.*")", "(none)", 1, nullptr},
        {LR"({})", "(none)", 2, nullptr},
        {LR"({"versionPattern": 11})", "(none)", 3, nullptr},
        {LR"({"versionPattern": "10.*.*.*"})", "(none)", 4,
            "The QEL DOS Controls version pattern doesn't allow a version with major number below 11: '10.*.*.*'"},
        {LR"({"versionPattern": "*.*.*.*"})", "(none)", 5,
            "Error parsing the QEL DOS Controls version pattern: First number can't be a wildcard: '*.*.*.*'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.qelControls));
        // Created anew for each case, so the counts below cover one document only.
        TestSupport::TestLog log;
        EXPECT_EQ(
            PatternText(
                Read(WithDeployment(LR"({"qelControls": )" + c.qelControls + L"}")).GetQelDosControlsVersionPattern()),
            c.pattern);
        const std::optional<Base::QelValue::Dict> event = QelControlsEvent();
        ASSERT_TRUE(event);
        ASSERT_NE(event->FindByPath({L"settings", L"dos"}), nullptr);
        // The expected value is wrapped in a dictionary under "v" because JsonDict parses
        // dictionaries, while the value itself may be bare text. The comparison shows that the
        // collector gets the value unchanged, even when it is rejected.
        EXPECT_EQ(*event->FindByPath({L"settings", L"dos"}), *JsonDict(L"{\"v\": " + c.qelControls + L"}").Find(L"v"));
        EXPECT_EQ(event->FindIntByPath({L"results", L"dosParsing"}), c.result);
        // Counts all lines with this tag, so an unexpected extra warning fails the case too.
        EXPECT_EQ(log.Count("DOS_MODEL | "), c.warning != nullptr ? 1 : 0);
        if (c.warning != nullptr) {
            EXPECT_EQ(log.Count(c.warning), 1);
        }
    }
    // Without "qelControls" (or its dictionaries) the collector is not touched.
    for (const std::wstring& document : {WithDeployment(L"{}"), WithDeployment(L"[]"), std::wstring(L"{}")}) {
        // In these documents the lookup stops before "qelControls": the deployment is empty, is a
        // list, or is missing altogether.
        EXPECT_EQ(PatternText(Read(document).GetQelDosControlsVersionPattern()), "(none)");
        EXPECT_EQ(QelControlsEvent(), std::nullopt);
    }
}

// Covers one document with good and bad entries, then the two valid modes, then a deployment
// without the block.
TEST_F(DosReaderTest, RuntimeControls)
{
    // Lives for the whole test, so the counts add up over all the documents read below.
    TestSupport::TestLog log;
    // The reference stays valid for the later Read calls, which change the document behind it;
    // that is why their return value can be ignored.
    DosReader& reader = Read(WithDeployment(LR"({"runtimeControls": {
        "enforce": "STRICT",
        "allowedVersionsList": [20, "not a pattern", "20.*.*.*", "20.*.*.*"],
        "blockedVersionsList": ["1.2.3.4"],
        "minimumAllowedVersion": "19.*.*.*",
        "maximumAllowedVersion": "x"}})"));
    EXPECT_NE(reader.GetRuntimeControls(), nullptr);
    // The upper-case "STRICT" does not match the expected text and falls back to Warn.
    EXPECT_EQ(reader.GetRuntimeControlsEnforce(), DosReader::RuntimeControlEnforcementType::Warn);
    EXPECT_EQ(log.Count("Unable to parse the 'desktopSettings.deployment.runtimeControls.enforce' value: 'STRICT'"), 1);
    EXPECT_EQ(log.Count("The 'desktopSettings.deployment.runtimeControls.enforce' field was not found or it's not a "
                        "string."),
        1);
    const std::vector<Base::VersionPattern> allowed = reader.GetRuntimeControlsAllowedVersionList();
    // Of four entries, the number 20 is skipped silently and "not a pattern" is skipped with one
    // log line; the two equal patterns both stay.
    ASSERT_EQ(allowed.size(), 2u);
    EXPECT_EQ(allowed[0].ToString(), "20.*.*.*");
    EXPECT_EQ(log.Count("DOS_MODEL | Allowed version unable to parse: "), 1);
    ASSERT_EQ(reader.GetRuntimeControlsBlockedVersionList().size(), 1u);
    EXPECT_EQ(PatternText(reader.GetRuntimeControlsMinimumAllowedVersion()), "19.*.*.*");
    // The bad maximum "x" does not affect the valid minimum, because each key is read on its own.
    EXPECT_EQ(PatternText(reader.GetRuntimeControlsMaximumAllowedVersion()), "(none)");
    EXPECT_EQ(log.Count("DOS_MODEL | Maximum version unable to parse: "), 1);

    // Each question logs again.
    Read(WithDeployment(LR"({"runtimeControls": {"enforce": "strict"}})"));
    EXPECT_EQ(reader.GetRuntimeControlsEnforce(), DosReader::RuntimeControlEnforcementType::Strict);
    EXPECT_EQ(reader.GetRuntimeControlsEnforce(), DosReader::RuntimeControlEnforcementType::Strict);
    EXPECT_EQ(log.Count("The Runtime DOS Controls enforcement mode is 'strict'. Runtime versions not matching the "
                        "configuration will not be run."),
        2);
    Read(WithDeployment(LR"({"runtimeControls": {"enforce": "warn"}})"));
    EXPECT_EQ(reader.GetRuntimeControlsEnforce(), DosReader::RuntimeControlEnforcementType::Warn);
    EXPECT_EQ(log.Count("The Runtime DOS Controls enforcement mode is 'warn'. Runtime versions not matching the "
                        "configuration will be allowed be run."),
        1);

    // Without the block the lists are empty, the minimum is absent and the mode is Warn.
    Read(WithDeployment(L"{}"));
    EXPECT_EQ(reader.GetRuntimeControls(), nullptr);
    EXPECT_TRUE(reader.GetRuntimeControlsAllowedVersionList().empty());
    EXPECT_TRUE(reader.GetRuntimeControlsBlockedVersionList().empty());
    EXPECT_EQ(reader.GetRuntimeControlsMinimumAllowedVersion(), std::nullopt);
    EXPECT_EQ(reader.GetRuntimeControlsEnforce(), DosReader::RuntimeControlEnforcementType::Warn);
}

// The address must be text inside a dictionary: a number, or "contactInfo" given directly as text,
// yields nothing.
TEST_F(DosReaderTest, ContactEmail)
{
    EXPECT_EQ(Read(LR"({"contactInfo": {"email": "admin@example.com"}})").GetContactInfoEmail(), "admin@example.com");
    EXPECT_EQ(Read(LR"({"contactInfo": {"email": 5}})").GetContactInfoEmail(), std::nullopt);
    EXPECT_EQ(Read(LR"({"contactInfo": "admin@example.com"})").GetContactInfoEmail(), std::nullopt);
}

TEST_F(DosReaderTest, CustomProtocolNames)
{
    const auto document = [](const std::wstring& customProtocols) {
        return LR"({"desktopSettings": {"customProtocols": )" + customProtocols + L"}}";
    };
    // Each row lists names with the expected answer, and the warning that every question about
    // that document must log. Note the pair of an empty allow list, which refuses "myapp", and a
    // null one, which counts as no list and allows it. "MyApp" is refused next to a listed "myapp"
    // because the comparison is case-sensitive.
    const struct {
        std::wstring document;
        std::vector<std::pair<const char*, bool>> names;
        const char* warning;
    } cases[] = {
        {L"{}", {{"myapp", true}}, nullptr},
        {document(L"{}"), {{"myapp", true}}, nullptr},
        {document(LR"({"allowList": ["myapp", 5]})"), {{"myapp", true}, {"MyApp", false}, {"other", false}}, nullptr},
        {document(LR"({"denyList": ["myapp"]})"), {{"myapp", false}, {"other", true}}, nullptr},
        {document(LR"({"allowList": ["myapp"], "denyList": ["myapp"]})"), {{"myapp", true}, {"other", false}},
            "Value of 'desktopSettings.customProtocols.denyList' ignored"},
        {document(LR"({"allowList": []})"), {{"myapp", false}}, nullptr},
        {document(LR"({"allowList": null})"), {{"myapp", true}}, nullptr},
        // Listed, but a name no application may register.
        {document(LR"({"allowList": ["cvn", "myapp"]})"), {{"cvn", false}, {"myapp", true}}, nullptr},
        // A malformed administrator list refuses every name.
        {document(LR"({"allowList": "myapp"})"), {{"myapp", false}, {"other", false}},
            "Failure parsing DOS: Type mismatch for field 'allowList'"},
        {document(LR"({"denyList": {}})"), {{"myapp", false}}, "Failure parsing DOS: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.document));
        DosReader& reader = Read(c.document);
        // Created after Read, because the update itself also warns about malformed lists and
        // forbidden names; those lines would spoil the counts.
        TestSupport::TestLog log;
        for (const auto& [name, allowed] : c.names) {
            EXPECT_EQ(reader.IsCustomProtocolNameAllowed(name), allowed) << name;
        }
        // The block is read again for each question, so the warning appears once per name: two
        // names asked of a malformed allow list give two lines.
        EXPECT_EQ(log.Count("DOS_MODEL | "), c.warning != nullptr ? static_cast<int>(c.names.size()) : 0);
        if (c.warning != nullptr) {
            EXPECT_EQ(log.Count(c.warning), static_cast<int>(c.names.size()));
        }
    }
}

// Checks the warnings that come from the update alone, without a question being asked, and which
// updates replace the policies.
TEST_F(DosReaderTest, UpdateWarnsOfForbiddenAllowedNamesAndOfApplicationSettingsNotADictionary)
{
    // Created before the first Read here, since the lines under test are written during the
    // update.
    TestSupport::TestLog log;
    Read(LR"({"desktopSettings": {"customProtocols": {"allowList": ["cvn", "ok", 3]}},
              "applicationSettings": {"default": {}}})");
    EXPECT_EQ(log.Count("DOS_MODEL | The 'desktopSettings.customProtocols.allowList' contains a forbidden "
                        "protocol name 'cvn': The 'cvn'/'cvns'/'corvane' protocol names are not allowed. Ignoring."),
        1);
    // The list also holds "ok" and the number 3; a total of one shows that neither caused a
    // warning.
    EXPECT_EQ(log.Count("forbidden protocol name"), 1);
    EXPECT_NE(m_reader.GetPoliciesContainer()->GetDefaultAppPolicy(), nullptr);

    // A list, or no "applicationSettings" at all, keeps the earlier policies.
    Read(LR"({"applicationSettings": []})");
    EXPECT_EQ(log.Count("DOS_MODEL | Ignoring: 'applicationSettings' entry beacuse it is not a dictionary."), 1);
    EXPECT_NE(m_reader.GetPoliciesContainer()->GetDefaultAppPolicy(), nullptr);
    Read(L"{}");
    EXPECT_NE(m_reader.GetPoliciesContainer()->GetDefaultAppPolicy(), nullptr);
    // An empty dictionary is still a dictionary, so it reaches the container and removes the
    // default policy, unlike a missing entry.
    Read(LR"({"applicationSettings": {}})");
    EXPECT_EQ(m_reader.GetPoliciesContainer()->GetDefaultAppPolicy(), nullptr);
}

// Questions and policy lookups on other threads while the documents change:
// each answer comes from one whole document, and a policy handed out stays
// usable after later updates.
TEST_F(DosReaderTest, AnswersWhileAnotherThreadUpdates)
{
    // The two documents differ in every part that is asked about: "one" is allowed or denied, the
    // major number is 11 or 12, and the default policy carries n as 1 or 2. Both have a pattern
    // and a default policy for all URLs, so neither may ever be found missing.
    const Base::QelValue::Dict documents[] = {
        JsonDict(LR"({"desktopSettings": {"customProtocols": {"allowList": ["one"]},
                       "deployment": {"qelControls": {"versionPattern": "11.*.*.*"}}},
                      "applicationSettings": {"default": {"urls": ["*"], "n": 1}}})"),
        JsonDict(LR"({"desktopSettings": {"customProtocols": {"denyList": ["one"]},
                       "deployment": {"qelControls": {"versionPattern": "12.*.*.*"}}},
                      "applicationSettings": {"default": {"urls": ["*"], "n": 2}, "other": {}}})"),
    };
    // Must come before the threads start: the askers assert that a pattern and a policy exist from
    // their first round on.
    m_reader.UpdateDos(documents[0]);
    std::atomic<bool> done{false};
    std::thread updater([&] {
        for (int i = 0; i < 300; ++i) {
            m_reader.UpdateDos(documents[i % 2]);
        }
        // Set only after the last update, so the askers keep running for as long as documents
        // change.
        done = true;
    });
    // The collector serves one thread: only one asker reads the pattern.
    const auto ask = [&](bool readPattern) {
        std::vector<std::shared_ptr<const App::Policy>> kept;
        while (!done) {
            // The answer is not checked, because it depends on which document is current; the call
            // is there to run alongside the updates.
            m_reader.IsCustomProtocolNameAllowed("one");
            if (readPattern) {
                const std::optional<Base::VersionPattern> pattern = m_reader.GetQelDosControlsVersionPattern();
                // A failed ASSERT returns from the lambda only, so the joins at the end of the
                // test are still reached.
                ASSERT_TRUE(pattern);
                EXPECT_TRUE(pattern->MajorDigit() == 11 || pattern->MajorDigit() == 12);
            }
            // Keeps every policy alive across later updates, so that old ones can be read after
            // the updating has ended.
            kept.push_back(m_reader.GetPoliciesContainer()->GetMatchingPolicyForAppConfigUrl(GURL("https://a.com/")));
            ASSERT_NE(kept.back(), nullptr);
        }
        // Runs after the last update, when many of these policies come from documents long
        // replaced; each must still hold the value of one of the two.
        for (const auto& policy : kept) {
            const std::optional<int> n = policy->GetPolicyDict().FindInt(L"n");
            EXPECT_TRUE(n == 1 || n == 2);
        }
    };
    std::thread asker(ask, false);
    ask(true);
    // Both threads use locals of this test by reference, so they must end before it returns;
    // destroying a std::thread that is still joinable would also terminate the program.
    asker.join();
    updater.join();
}

}  // namespace
