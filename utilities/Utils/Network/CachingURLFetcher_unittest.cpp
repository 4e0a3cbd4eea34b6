/*
 * Runs the fetcher against a local test server and a copy in a temporary folder. A path such as
 * /status/404 plays the unreachable server, which makes the fetcher turn to the copy. Each fetch
 * destroys its strategy, so the fetch time is kept in a record shared by the fixture and its
 * strategies; tests set that record to give the copy an age. Several tests also check log lines,
 * so the wording and order of the messages are part of what is tested.
 */
#include "Utils/Network/CachingURLFetcherImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileText.h"
#include "SuiteReleaseServer.h"
#include "TempFolder.h"
#include "TestLog.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/FileSystem/FileSystem.h"

namespace Utils::Network {
namespace {

using TestSupport::ReadFileText;

// Milliseconds, the unit of the recorded fetch time.
constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kDay = 24 * kHour;

// The last-access time lives in the test, as it would in the state cache.
struct AccessRecord {
    // Empty until a fetch time is recorded, which lets a test tell "never recorded" from any real
    // time.
    std::optional<std::int64_t> lastAccess;
};

// Supplies the two time methods the base class leaves open; writing, reading and expiry of the
// copy are the real code under test.
class TestStrategy : public ConfigCacheStrategy {
public:
    TestStrategy(std::int32_t maxDays, std::shared_ptr<IFileSystem> fileSystem, std::shared_ptr<AccessRecord> record)
        : ConfigCacheStrategy(maxDays, std::move(fileSystem)), m_record(std::move(record))
    {
    }
    void CacheLastTimeAccessed() const override
    {
        m_record->lastAccess = Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds();
    }
    // No record reads as 0, the start of 1970, so the copy counts as long expired.
    std::int64_t GetCachedTimeLastAccessed() const override { return m_record->lastAccess.value_or(0); }

private:
    std::shared_ptr<AccessRecord> m_record;
};

std::int64_t Now()
{
    return Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds();
}

class CachingURLFetcherTest : public TestSupport::SuiteReleaseServer {
protected:
    // Makes a fresh strategy for each fetch, since the fetch consumes it. The shared record
    // carries the fetch time from one to the next.
    std::unique_ptr<ConfigCacheStrategy> Strategy(std::int32_t maxDays, bool withFileSystem = true)
    {
        return std::make_unique<TestStrategy>(
            maxDays, withFileSystem ? std::make_shared<FileSystem>() : nullptr, record);
    }
    // Reads copy at the time of the call, so a test may point it elsewhere before fetching.
    util::ValueOrError<CachingURLFetcher::Result> Fetch(
        const std::string& path, std::unique_ptr<ConfigCacheStrategy> strategy)
    {
        return CachingURLFetcherImpl().FetchData(
            UTF8ToWide(Server().HttpUrl(path)), UTF8ToWide(copy.string()), std::move(strategy));
    }

    // Must stay declared before copy, whose initializer uses it; members are initialized in
    // declaration order.
    TestSupport::TempFolder folder;
    std::filesystem::path copy = folder.Path() / "certified.json";
    std::shared_ptr<AccessRecord> record = std::make_shared<AccessRecord>();
};

TEST_F(CachingURLFetcherTest, AReachableServerRenewsTheCopyAndTheFetchTime)
{
    // The bytes C3 A9 and E2 82 AC are the UTF-8 forms of U+00E9 and U+20AC. The result must hold
    // each as one character, while the copy must equal these bytes exactly.
    const std::string document = "{\"name\": \"caf\xC3\xA9 \xE2\x82\xAC\"}";
    std::ofstream(Server().FilesFolder() / "doc.json", std::ios::binary) << document;
    // An existing copy shows that the fetch replaces the content and does not add to it.
    std::ofstream(copy) << "old copy";

    const auto result = Fetch("/files/doc.json", Strategy(3));
    ASSERT_TRUE(result.has_value()) << result.get_error();
    EXPECT_EQ(result->data, L"{\"name\": \"caf\u00e9 \u20ac\"}");
    EXPECT_FALSE(result->fromLocalCache);
    EXPECT_EQ(ReadFileText(copy), document);
    ASSERT_TRUE(record->lastAccess.has_value());
    // Allows five seconds between the recording and this check, so a slow machine does not fail
    // the test.
    EXPECT_LE(Now() - *record->lastAccess, 5000);

    // Offline, the same text comes back from the copy.
    const auto offline = Fetch("/status/404", Strategy(3));
    ASSERT_TRUE(offline.has_value()) << offline.get_error();
    EXPECT_EQ(offline->data, result->data);
    EXPECT_TRUE(offline->fromLocalCache);
}

TEST_F(CachingURLFetcherTest, OfflineACopyIsServedWhileItIsRecentEnough)
{
    std::ofstream(copy) << "cached";
    struct Case {
        std::string name;
        std::int32_t maxDays;
        std::int64_t age;
        bool served;
    };
    // The age is cut to whole days before it is compared. 3 days 23 hours gives 3, which is within
    // 3; 4 days 1 hour gives 4, which is not. With a maximum of 0, 23 hours gives 0 and is served,
    // 25 hours gives 1 and is not. A time 30 days ahead gives -30 and is served.
    const Case cases[] = {
        {"2 days, max 3", 3, 2 * kDay, true},
        {"3 days 23 hours, max 3", 3, 3 * kDay + 23 * kHour, true},
        {"4 days, max 3", 3, 4 * kDay + kHour, false},
        {"in the future", 3, -30 * kDay, true},
        {"23 hours, max 0", 0, 23 * kHour, true},
        {"25 hours, max 0", 0, 25 * kHour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TestLog log;
        record->lastAccess = Now() - c.age;
        // Kept apart to show that a fetch answered from the copy, or not at all, leaves the
        // recorded time alone.
        const std::int64_t recorded = *record->lastAccess;
        const auto result = Fetch("/status/404", Strategy(c.maxDays));
        EXPECT_EQ(*record->lastAccess, recorded);
        if (c.served) {
            ASSERT_TRUE(result.has_value()) << result.get_error();
            EXPECT_EQ(result->data, L"cached");
            EXPECT_TRUE(result->fromLocalCache);
            continue;
        }
        ASSERT_TRUE(result.has_error());
        EXPECT_EQ(result.get_error(), "could not retrieve data either from remote location or from local storage");
    }
}

TEST_F(CachingURLFetcherTest, LogLinesOfTheFallback)
{
    std::ofstream(copy) << "cached";
    // Drops the HTTP client's own lines, which carry request numbers and elapsed times that differ
    // between runs, so the rest can be compared as an exact list.
    const auto linesOf = [](const TestSupport::TestLog& log) {
        std::vector<std::string> lines;
        for (const std::string& message : log.Messages()) {
            if (!message.starts_with("HTTP_REQUEST")) {
                lines.push_back(message);
            }
        }
        return lines;
    };
    {
        TestSupport::TestLog log;
        record->lastAccess = Now() - 2 * kDay;
        ASSERT_TRUE(Fetch("/status/500", Strategy(3)).has_value());
        EXPECT_EQ(linesOf(log),
            (std::vector<std::string>{"NETWORK | CachingURLFetcherImpl::RequestConfig: failed to reach config url. "
                                      "Trying local file.",
                "NETWORK | CachingURLFetcherImpl::RequestConfig: config is using local cache: " + copy.string()}));
    }
    {
        TestSupport::TestLog log;
        // 4 days and 1 hour gives the 4 in the expected message, and leaves 23 hours before the
        // count would become 5.
        record->lastAccess = Now() - 4 * kDay - kHour;
        ASSERT_TRUE(Fetch("/status/500", Strategy(3)).has_error());
        EXPECT_EQ(linesOf(log),
            (std::vector<std::string>{
                "NETWORK | CachingURLFetcherImpl::RequestConfig: failed to reach config url. Trying local file.",
                "GENERAL | It has been 4 day(s) since Config was cached. The cached copy has expired.",
                "VERBOSE | Invalid cached copy. path: " + copy.string()}));
    }
}

TEST_F(CachingURLFetcherTest, NoCopyToServe)
{
    // The time is fresh, so the failure comes from the absent file and not from expiry.
    record->lastAccess = Now();
    EXPECT_TRUE(Fetch("/status/404", Strategy(3)).has_error());

    // Now the file exists and the time is still fresh, which leaves the null file system as the
    // only reason to fail.
    std::ofstream(copy) << "cached";
    TestSupport::TestLog log;
    EXPECT_TRUE(Fetch("/status/404", Strategy(3, false)).has_error());
    EXPECT_NE(log.Contents().find("VERBOSE | FileSystem ptr is null."), std::string::npos);
}

TEST_F(CachingURLFetcherTest, ACopyThatCannotBeStoredKeepsTheOldFetchTime)
{
    std::ofstream(Server().FilesFolder() / "doc.json") << "fresh";
    // The parent folder is never created, so writing the copy fails while the download itself
    // succeeds.
    copy = folder.Path() / "missing-folder" / "certified.json";
    TestSupport::TestLog log;
    const auto result = Fetch("/files/doc.json", Strategy(3));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->data, L"fresh");
    // The document is still delivered, but no time is recorded because nothing was stored.
    EXPECT_FALSE(record->lastAccess.has_value());
    EXPECT_NE(log.Contents().find("WARNING | Failed to cache strConfig to file: " + copy.string()), std::string::npos);
}

TEST_F(CachingURLFetcherTest, MissingStrategyOrIdentifierFailsBeforeAnyRequest)
{
    TestSupport::TestLog log;
    const CachingURLFetcherImpl fetcher;
    const std::wstring url = UTF8ToWide(Server().HttpUrl("/status/200"));
    const auto noStrategy = fetcher.FetchData(url, L"/tmp/x", nullptr);
    ASSERT_TRUE(noStrategy.has_error());
    EXPECT_EQ(noStrategy.get_error(), "cache strategy is nullptr");
    const auto noIdentifier = fetcher.FetchData(url, L"", Strategy(3));
    ASSERT_TRUE(noIdentifier.has_error());
    EXPECT_EQ(noIdentifier.get_error(), "cache identifier is not set");
    // A request would have left HTTP_REQUEST lines, so an empty log shows that none was started.
    EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace Utils::Network
