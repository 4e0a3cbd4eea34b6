/*
 * Tests the path from version-list JSON to the selected package in three layers: parsing and
 * ordering of RemoteVersion, fetching over HTTP, and selection with its recorded outcome. The HTTP
 * tests write a list file into the test server's folder and read it back through the real fetcher
 * and URL builder, so the expected URLs cover those classes too. Outcomes are checked through
 * return values, collector events and counted log lines.
 */
#include "AutoUpdate/PinnedVersionSelector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "AssertRecorder.h"
#include "AutoUpdate/AutoupdateEndpointFetcherImpl.h"
#include "FileText.h"
#include "SuiteReleaseServer.h"
#include "TestLog.h"
#include "Utils/Base/QelValue.h"

namespace AutoUpdate {
namespace {

// Takes the value without checking for a parse error, so it is meant for well-formed literals.
Base::QelValue::Dict Dict(const std::wstring& json)
{
    return Base::ParseJsonDict(json).get_value();
}

TEST(RemoteVersionTest, ReadsVersionAndLabel)
{
    struct Case {
        std::wstring json;
        // Empty when parsing must fail; the error text is compared in that case alone.
        std::optional<RemoteVersion> record;
        std::string error;
        int labelWarnings;
    };
    // The label counts as beta only when it is exactly "beta": "Beta" is unknown and logs a
    // warning, while the number 5 is ignored silently. The last case expects both a warning for
    // "rc" and an error for the version, so the label is examined even if the version cannot be
    // read.
    const std::vector<Case> cases = {
        {LR"({"version": "1.2.3.4", "other": 1})", RemoteVersion{{1, 2, 3, 4}, false}, "", 0},
        {LR"({"version": "1.2.3.4", "label": "beta"})", RemoteVersion{{1, 2, 3, 4}, true}, "", 0},
        {LR"({"version": "1.2.3.4", "label": "Beta"})", RemoteVersion{{1, 2, 3, 4}, false}, "", 1},
        {LR"({"version": "1.2.3.4", "label": 5})", RemoteVersion{{1, 2, 3, 4}, false}, "", 0},
        {LR"({"label": "beta"})", std::nullopt, "The 'version' field is missing or it's not a string", 0},
        {LR"({"version": 1234})", std::nullopt, "The 'version' field is missing or it's not a string", 0},
        {LR"({"version": "1.2.3", "label": "rc"})", std::nullopt,
            "Failed to parse the 'version' field: Expected 4 numbers, got 3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json.begin(), c.json.end()));
        TestSupport::TestLog log;
        const util::ValueOrError<RemoteVersion> record = RemoteVersion::FromJson(Dict(c.json));
        if (c.record) {
            ASSERT_FALSE(record.has_error()) << record.get_error();
            EXPECT_EQ(record.get_value(), *c.record);
        } else {
            ASSERT_TRUE(record.has_error());
            EXPECT_EQ(record.get_error(), c.error);
        }
        EXPECT_EQ(log.Count("Unknown remote version label: '"), c.labelWarnings);
    }
}

TEST(RemoteVersionTest, SetKeepsOneRecordPerVersionAndLabelNonBetaFirst)
{
    const std::set<RemoteVersion> versions = {
        {{2, 0, 0, 0}, true}, {{2, 0, 0, 0}, false}, {{2, 0, 0, 0}, true}, {{1, 9, 0, 0}, true}};
    const std::vector<RemoteVersion> ordered(versions.begin(), versions.end());
    const std::vector<RemoteVersion> expected = {{{1, 9, 0, 0}, true}, {{2, 0, 0, 0}, false}, {{2, 0, 0, 0}, true}};
    EXPECT_EQ(ordered, expected);
}

// The version list and packages of a root below the endpoint's tree route;
// each test has a root of its own.
class VersionListTest : public TestSupport::SuiteReleaseServer {
protected:
    // The URL of the folder WriteList fills: in FetcherErrors it ends in "/tree/FetcherErrors/",
    // and the list lies at "meta/qel/versions" below it.
    std::string Root() const
    {
        return Server().HttpUrl(
            "/tree/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "/");
    }
    // Calling it again replaces the body at the same URL, which lets one test step through several
    // lists.
    void WriteList(const std::string& body) const
    {
        TestSupport::WriteFileTextInNewFolders(
            Server().TreeFolder() / testing::UnitTest::GetInstance()->current_test_info()->name() / "meta/qel/versions",
            body);
    }
    // Takes the root as an argument for tests that need an unreachable address or one folder per
    // case.
    std::unique_ptr<AutoupdateEndpointFetcher> Fetcher(const std::string& root) const
    {
        std::string error;
        std::unique_ptr<Assets::QelAssetUrlBuilder> builder = Assets::CreateQelAssetUrlBuilder(GURL(root), &error);
        EXPECT_TRUE(builder) << error;
        return AutoupdateEndpointFetcher::Create(std::move(builder));
    }
    std::unique_ptr<AutoupdateEndpointFetcher> Fetcher() const { return Fetcher(Root()); }
};

TEST_F(VersionListTest, FetcherErrors)
{
    // Nothing listens on port 1 of the loopback address.
    const util::ValueOrError<std::set<RemoteVersion>> unreachable = Fetcher("http://127.0.0.1:1/")->GetRemoteVersions();
    ASSERT_TRUE(unreachable.has_error());
    EXPECT_TRUE(unreachable.get_error().starts_with("HTTP request error: ")) << unreachable.get_error();

    // Must run before the first WriteList: the 404 comes from the list file not existing yet.
    const util::ValueOrError<std::set<RemoteVersion>> missing = Fetcher()->GetRemoteVersions();
    ASSERT_TRUE(missing.has_error());
    EXPECT_EQ(missing.get_error(), "HTTP response status is 404");

    // Cut off in the middle of an object. Only the start of the message is compared, leaving the
    // parser's details open.
    WriteList("[{\"version\": ");
    const util::ValueOrError<std::set<RemoteVersion>> broken = Fetcher()->GetRemoteVersions();
    ASSERT_TRUE(broken.has_error());
    EXPECT_TRUE(broken.get_error().starts_with("JSON parse error: ")) << broken.get_error();

    // Valid JSON, and even a valid record, but the top level has to be an array.
    WriteList(R"({"version": "1.2.3.4"})");
    const util::ValueOrError<std::set<RemoteVersion>> object = Fetcher()->GetRemoteVersions();
    ASSERT_TRUE(object.has_error());
    EXPECT_EQ(object.get_error(), "JSON is not an array");
}

TEST_F(VersionListTest, FetcherSkipsBadElements)
{
    TestSupport::TestLog log;
    WriteList(
        R"([{"version": "3.0.0.0"}, "4.0.0.0", {"version": "5.0"}, [], {"version": "2.0.0.0", "label": "beta"}])");
    const util::ValueOrError<std::set<RemoteVersion>> versions = Fetcher()->GetRemoteVersions();
    ASSERT_FALSE(versions.has_error()) << versions.get_error();
    const std::set<RemoteVersion> expected = {{{3, 0, 0, 0}, false}, {{2, 0, 0, 0}, true}};
    EXPECT_EQ(versions.get_value(), expected);
    EXPECT_EQ(log.Count("Item is not a dict"), 2);
    EXPECT_EQ(log.Count("Unable to parse remote version JSON: Failed to parse the 'version' field: Expected 4 numbers, "
                        "got 2: {"),
        1);
}

// Builds both classes without their collaborators while AssertRecorder collects the failed
// assertions, so the code runs on into its null checks and has to return an error or nothing.
TEST(PinnedVersionSelectorTest, MissingCollaboratorsAreReported)
{
    TestSupport::AssertRecorder asserts;
    const AutoupdateEndpointFetcherImpl fetcher({}, nullptr);
    EXPECT_TRUE(fetcher.GetRemoteVersions().has_error());
    const PinnedVersionSelector selector(
        false, Base::VersionPattern::FromString(std::string("2.*.*.*")).get_value(), nullptr, nullptr);
    EXPECT_FALSE(selector.SelectVersion());
    std::vector<std::string> expressions;
    for (const TestSupport::AssertRecorder::Report& report : asserts.Reports())
        expressions.push_back(report.expression);
    // In order of execution: the fetcher's constructor, its GetRemoteVersions, then both
    // assertions of the selector's constructor. SelectVersion itself adds none.
    EXPECT_EQ(
        expressions, (std::vector<std::string>{"adapter_factory_", "adapter", "fetcher_", "analytics_collector_"}));
}

struct SelectionCase {
    std::string name;
    // The body of the version list; when empty no file is written, so the fetch ends in a 404.
    std::string list;
    std::string pattern;
    bool trackBeta;
    // The selected package's path below the root, or empty for none.
    std::string package;
    // The expected FindHighestMatchingResult as a number: 0 selected, 1 fetch failed, 2 empty
    // list, 3 no match.
    int code;
};

TEST_F(VersionListTest, SelectsHighestMatchingVersion)
{
    const std::vector<SelectionCase> cases = {
        {"beta skipped", R"([{"version": "2.1.0.0", "label": "beta"}, {"version": "2.0.0.0"}])", "2.*.*.*", false,
            "qel/mac/x64/2.0.0.0", 0},
        {"beta tracked", R"([{"version": "2.1.0.0", "label": "beta"}, {"version": "2.0.0.0"}])", "2.*.*.*", true,
            "qel/mac/x64/2.1.0.0", 0},
        {"only betas match", R"([{"version": "2.1.0.0", "label": "beta"}, {"version": "3.0.0.0"}])", "2.*.*.*", false,
            "", 3},
        {"same version both labels", R"([{"version": "2.0.0.0", "label": "beta"}, {"version": "2.0.0.0"}])", "2.*.*.*",
            true, "qel/mac/x64/2.0.0.0", 0},
        {"three numbers skipped", R"([{"version": "2.9.0"}, {"version": "2.5.0.0"}])", "2.*.*.*", false,
            "qel/mac/x64/2.5.0.0", 0},
        {"other label is no label", R"([{"version": "2.3.0.0", "label": "rc"}])", "2.*.*.*", false,
            "qel/mac/x64/2.3.0.0", 0},
        {"highest of several", R"([{"version": "21.1.0.0"}, {"version": "21.3.0.7"}, {"version": "22.0.0.0"},
            {"version": "21.2.9.9"}])",
            "21.*.*.*", false, "qel/mac/arm64-x64/21.3.0.7", 0},
        {"x64 below 14", R"([{"version": "13.9.9.9"}, {"version": "14.0.0.0"}])", "13.*.*.*", false,
            "qel/mac/x64/13.9.9.9", 0},
        {"arm64-x64 at 14", R"([{"version": "13.9.9.9"}, {"version": "14.0.0.0"}])", "14.0.*.*", false,
            "qel/mac/arm64-x64/14.0.0.0", 0},
        {"empty list", "[]", "2.*.*.*", false, "", 2},
        {"only bad elements", R"([1, {"version": "x"}])", "2.*.*.*", false, "", 2},
        {"no match", R"([{"version": "3.0.0.0"}])", "2.*.*.*", false, "", 3},
        {"list not found", "", "2.*.*.*", false, "", 1},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the index of the case, which works because c is a reference
        // into the vector; with a copy it would be meaningless. A folder per index keeps "list not
        // found" from reading the list of an earlier case.
        const std::string root = Root() + std::to_string(&c - cases.data()) + "/";
        if (!c.list.empty()) {
            TestSupport::WriteFileTextInNewFolders(Server().TreeFolder() /
                    testing::UnitTest::GetInstance()->current_test_info()->name() / std::to_string(&c - cases.data()) /
                    "meta/qel/versions",
                c.list);
        }
        const util::ValueOrError<Base::VersionPattern> pattern = Base::VersionPattern::FromString(c.pattern);
        ASSERT_FALSE(pattern.has_error()) << pattern.get_error();
        // New for each case, so the event holds this selection's code alone. Declared before the
        // selector, which keeps a plain pointer to it and so must be destroyed first.
        Analytics::AnalyticsCollectorImpl collector(std::make_unique<Analytics::EmptyEventSupplierImpl>());
        const PinnedVersionSelector selector(c.trackBeta, pattern.get_value(), Fetcher(root), &collector);

        const std::optional<SelectedVersionData> selected = selector.SelectVersion();

        if (c.package.empty()) {
            EXPECT_FALSE(selected);
        } else {
            ASSERT_TRUE(selected);
            EXPECT_EQ(selected->url.spec(), root + c.package);
            EXPECT_EQ(selected->version.ToString(), c.package.substr(c.package.rfind('/') + 1));
        }
        // Extracted after failed selections too, since these also have to record a code.
        const std::optional<Base::QelValue::Dict> event = collector.ExtractEvent(L"qelControls");
        ASSERT_TRUE(event);
        EXPECT_EQ(event->FindIntByPath({L"results", L"findHighestMatching"}), c.code);
    }
}

// Goes through the three failures in turn on one root: no list, an empty list, then a list without
// a usable match. The log is shared by all steps, and each count of 1 is for a text that a single
// step produces.
TEST_F(VersionListTest, SelectionLogsWhyNothingWasSelected)
{
    TestSupport::TestLog log;
    Analytics::AnalyticsCollectorImpl collector(std::make_unique<Analytics::EmptyEventSupplierImpl>());
    const Base::VersionPattern pattern = Base::VersionPattern::FromString(std::string("2.*.*.*")).get_value();

    EXPECT_FALSE(PinnedVersionSelector(false, pattern, Fetcher(), &collector).SelectVersion());
    EXPECT_EQ(log.Count("Failed to fetch remote version list: HTTP response status is 404"), 1);

    WriteList("[]");
    EXPECT_FALSE(PinnedVersionSelector(false, pattern, Fetcher(), &collector).SelectVersion());
    EXPECT_EQ(log.Count("The remote versions list is empty"), 1);

    // The version fits the pattern and is dropped for its label alone, so two lines are expected:
    // the skip and the missing match.
    WriteList(R"([{"version": "2.1.0.0", "label": "beta"}])");
    EXPECT_FALSE(PinnedVersionSelector(false, pattern, Fetcher(), &collector).SelectVersion());
    EXPECT_EQ(log.Count("Skipping beta version 2.1.0.0"), 1);
    EXPECT_EQ(log.Count("No remote QEL version matches the version pattern configured with QEL DOS Controls"), 1);
}

}  // namespace
}  // namespace AutoUpdate
