/*
 * Tests the matcher from the published list through the per-URL trees to the result or error text,
 * using a test HTTP server. A test writes its list into the server's folder, passes the matching
 * URL to Match and checks what comes back, and in some cases what was logged. MatchKnownVersions
 * is called directly where the remembered versions must be seen without another fetch. The last
 * test turns to the factory and the lifetime of its service.
 */
#include "Utils/FuzzyVersion/FuzzyVersionMatcherImpl.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "SuiteReleaseServer.h"
#include "TestLog.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherFactory.h"

namespace Utils {
namespace {

// GoogleTest builds a new fixture object for each test, so the matcher starts without known
// versions.
class FuzzyVersionMatcherTest : public TestSupport::SuiteReleaseServer {
protected:
    // Publishes the list and answers the assets URL it lies under.
    static std::wstring Publish(const std::string& name, const std::string& list)
    {
        // Binary mode keeps LF and CRLF as given. The temporary stream closes at the end of the
        // statement, so the file is complete before the URL is returned.
        std::ofstream(Server().FilesFolder() / (name + ".runtimeVersions"), std::ios::binary) << list;
        return AssetsUrl(name);
    }
    static std::wstring AssetsUrl(const std::string& name) { return UTF8ToWide(Server().HttpUrl("/" + name)); }

    FuzzyVersionMatcherImpl matcher;
};

// The log's messages about the list itself, without the HTTP client's.
std::vector<std::string> ListWarnings(const TestSupport::TestLog& log)
{
    std::vector<std::string> warnings;
    for (const std::string& message : log.Messages()) {
        if (message.starts_with("VERBOSE | Received an invalid runtime version")) {
            warnings.push_back(message);
        }
    }
    return warnings;
}

TEST_F(FuzzyVersionMatcherTest, MatchesAgainstThePublishedList)
{
    const std::wstring url = Publish("release", "20.1.0.0\n20.2.0.3\n20.2.1.0\n21.0.0.0\n");
    const struct {
        const wchar_t* fuzzy;
        const wchar_t* expected;  // empty: no match
    } cases[] = {
        {L"20", L"20.2.1.0"},
        {L"20.2.0", L"20.2.0.3"},
        {L"*", L"21.0.0.0"},
        {L">=20.2", L"20.2.1.0"},
        {L"22", L""},
    };
    for (const auto& c : cases) {
        // Starting from a valid version lets the "22" case show that a failed match leaves the
        // result alone; an empty one would look the same as a reset.
        Version result(L"9.9.9.9");
        std::wstring error;
        const bool matched = matcher.Match(url, FuzzyVersion(c.fuzzy), result, error);
        // An empty literal starts with its terminating zero, which selects the no-match branch.
        if (*c.expected) {
            EXPECT_TRUE(matched) << c.fuzzy;
            EXPECT_EQ(result.ToString(), c.expected) << c.fuzzy;
        } else {
            EXPECT_FALSE(matched) << c.fuzzy;
            EXPECT_EQ(error, L"Unable to match the fuzzy version.");
            EXPECT_EQ(result.ToString(), L"9.9.9.9");
        }
    }
}

TEST_F(FuzzyVersionMatcherTest, CrlfAndBlankLinesReadAsLf)
{
    const std::wstring crlf = Publish("crlf", "20.1.0.0\r\n\r\n21.0.0.0\r\n\r\n");
    const std::wstring lf = Publish("lf", "20.1.0.0\n21.0.0.0\n");
    for (const wchar_t* fuzzy : {L"*", L"20", L"21.0"}) {
        Version fromCrlf, fromLf;
        std::wstring error;
        // The added slash checks that JoinPath still builds an address the server answers, besides
        // the line ending itself.
        ASSERT_TRUE(matcher.Match(crlf + L"/", FuzzyVersion(fuzzy), fromCrlf, error)) << error;
        ASSERT_TRUE(matcher.Match(lf, FuzzyVersion(fuzzy), fromLf, error)) << error;
        EXPECT_EQ(fromCrlf, fromLf) << fuzzy;
    }
}

TEST_F(FuzzyVersionMatcherTest, UnreadableLinesAreLoggedAndSkipped)
{
    TestSupport::TestLog log;
    // Three of the four lines are refused: a word, a negative major and five parts. The valid
    // version stands between them, so reading has to go on after a bad line.
    const std::wstring url = Publish("mixed", "stable\n20.1.0.0\n-1.0.0.0\n1.2.3.4.5\n");
    Version result;
    std::wstring error;
    ASSERT_TRUE(matcher.Match(url, FuzzyVersion(L"*"), result, error)) << error;
    EXPECT_EQ(result.ToString(), L"20.1.0.0");
    // The warning carries the assets URL as passed to Match, whereas the error texts carry the
    // request URL ending in "/runtimeVersions".
    const std::string warning = "VERBOSE | Received an invalid runtime version in the list of possible runtime "
                                "versions from: " +
        WideToUTF8(url);
    EXPECT_EQ(ListWarnings(log), std::vector<std::string>(3, warning));
}

TEST_F(FuzzyVersionMatcherTest, ListWithoutAnyVersion)
{
    TestSupport::TestLog log;
    const std::wstring url = Publish("invalid", "stable\nbeta\n");
    Version result;
    std::wstring error;
    EXPECT_FALSE(matcher.Match(url, FuzzyVersion(L"*"), result, error));
    EXPECT_EQ(
        error, L"Found 0 completed runtime versions to match fuzzy versions with from " + url + L"/runtimeVersions");
    EXPECT_EQ(ListWarnings(log).size(), 2u);
    EXPECT_FALSE(result.IsValid());
}

TEST_F(FuzzyVersionMatcherTest, EveryMatchFetchesAgainAndKeepsWhatItSaw)
{
    const std::wstring url = Publish("growing", "20.1.0.0\n");
    Version result;
    std::wstring error;
    ASSERT_TRUE(matcher.Match(url, FuzzyVersion(L"*"), result, error)) << error;
    EXPECT_EQ(result.ToString(), L"20.1.0.0");

    Publish("growing", "21.0.0.0\n");
    ASSERT_TRUE(matcher.Match(url, FuzzyVersion(L"20"), result, error)) << error;
    EXPECT_EQ(result.ToString(), L"20.1.0.0");
    EXPECT_EQ(matcher.MatchKnownVersions(url, FuzzyVersion(L"*")).ToString(), L"21.0.0.0");

    // A failed fetch fails the match but forgets nothing.
    std::filesystem::remove(Server().FilesFolder() / "growing.runtimeVersions");
    EXPECT_FALSE(matcher.Match(url, FuzzyVersion(L"*"), result, error));
    EXPECT_EQ(error, L"Failed to get runtime versions to match fuzzy versions with from " + url + L"/runtimeVersions");
    EXPECT_EQ(matcher.MatchKnownVersions(url, FuzzyVersion(L"20")).ToString(), L"20.1.0.0");
    // A URL that was never fetched has no tree, so nothing known for another URL leaks into its
    // answer.
    EXPECT_FALSE(matcher.MatchKnownVersions(AssetsUrl("other"), FuzzyVersion(L"*")).IsValid());
}

TEST_F(FuzzyVersionMatcherTest, EmptyUrl)
{
    Version result;
    std::wstring error;
    // The empty URL is refused before any request is made, hence an error text different from that
    // of a failed fetch.
    EXPECT_FALSE(matcher.Match(L"", FuzzyVersion(L"*"), result, error));
    EXPECT_EQ(error, L"Unable to request runtime versions to match fuzzy versions with.");
}

TEST(FuzzyVersionMatcherFactoryTest, OneServiceNamedFuzzyVersionMatcher)
{
    // No testing factory: the factory's own service, dropped at the end.
    ScopedTestingFactory ownService(FuzzyVersionMatcherFactory::GetInstance(), {});
    EXPECT_EQ(FuzzyVersionMatcherFactory::GetInstance()->name(), std::string("FuzzyVersionMatcher"));
    FuzzyVersionMatcher* matcher = FuzzyVersionMatcherFactory::GetForContext();
    ASSERT_NE(matcher, nullptr);
    // The pointer must stay the same between calls, because the known versions live inside the
    // service object and a second one would start without them.
    EXPECT_EQ(FuzzyVersionMatcherFactory::GetForContext(), matcher);
}

}  // namespace
}  // namespace Utils
