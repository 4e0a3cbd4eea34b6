/*
 * Checks the queue's contents, its assertions and its log lines against real CorvaneApp objects
 * made by a test host. The fixture supplies three applications, a log capture and an assertion
 * recorder. The table test replays short scripts on a new queue and compares what was asserted and
 * what remains, and the other tests cover pointer identity, the load origin searches and logging.
 */
#include "CorvaneApp/AppCollection.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppObjectHost.h"
#include "AssertRecorder.h"
#include "CorvaneApp/CorvaneApp.h"
#include "TestLog.h"

namespace App {
namespace {

// Empties the collection through PopFront, so the result shows the order as well as the contents.
// Nothing is left afterwards, which is why it comes last in a check.
std::vector<std::shared_ptr<CorvaneApp>> Drain(AppCollection& collection)
{
    std::vector<std::shared_ptr<CorvaneApp>> apps;
    while (!collection.Empty()) {
        apps.push_back(collection.PopFront());
    }
    return apps;
}

class AppCollectionTest : public testing::Test {
protected:
    // Only a's URL gets a log id, so the log test sees one application with the id prefix and one
    // without it.
    void SetUp() override { host.SetLogIds({{L"https://h/a.json", L"123456"}}); }

    std::shared_ptr<CorvaneApp> MakeApp(const std::wstring& url, std::optional<LoadOrigin> origin = std::nullopt)
    {
        auto app = host.MakeFromText(url, LR"({"runtime": {"version": "20.1.1.1"}})");
        if (origin) {
            app->SetLoadOrigin(*origin);
        }
        return app;
    }

    // Returns the expressions recorded so far and clears them, so each table row is judged on its
    // own assertions.
    std::vector<std::string> Assertions()
    {
        std::vector<std::string> expressions;
        for (const auto& report : asserts.Reports()) {
            expressions.push_back(report.expression);
        }
        asserts.Clear();
        return expressions;
    }

    // The host must precede the applications because MakeApp uses it in their initializers. The
    // log and the assertion recorder come after them, so anything reported while the applications
    // are built is not captured.
    TestSupport::AppObjectHost host;
    const std::shared_ptr<CorvaneApp> a = MakeApp(L"https://h/a.json");
    const std::shared_ptr<CorvaneApp> b = MakeApp(L"https://h/b.json");
    const std::shared_ptr<CorvaneApp> c = MakeApp(L"https://h/c.json");
    TestSupport::TestLog log;
    TestSupport::AssertRecorder asserts;
    AppCollection collection{"LOADING"};
};

TEST_F(AppCollectionTest, QueueOperations)
{
    const struct {
        const char* name;
        std::function<void(AppCollection&)> fill;
        std::vector<std::shared_ptr<CorvaneApp>> remaining;
        std::vector<std::string> assertions;
    } cases[] = {
        {"new", [](AppCollection&) {}, {}, {}},
        {"front is the oldest",
            [&](AppCollection& q) {
                q.PushBack(a);
                q.PushBack(b);
                EXPECT_EQ(q.Front(), a);
                EXPECT_EQ(q.PopFront(), a);
            },
            {b}, {}},
        {"removing the middle one",
            [&](AppCollection& q) {
                q.PushBack(a);
                q.PushBack(b);
                q.PushBack(c);
                q.Remove(b);
            },
            {a, c}, {}},
        {"removing one not held",
            [&](AppCollection& q) {
                q.PushBack(a);
                // The failed removal is expected to raise one assertion and to leave a in place.
                q.Remove(b);
            },
            {a}, {"Has(app)"}},
        {"pushed twice is held twice",
            [&](AppCollection& q) {
                q.PushBack(a);
                q.PushBack(a);
            },
            {a, a}, {"!Has(app)"}},
        {"null",
            [&](AppCollection& q) {
                // Each of the three calls raises the assertion "app" once. PushBack returns before
                // its duplicate check, so "!Has(app)" does not appear in the expected list.
                q.PushBack(nullptr);
                q.Remove(nullptr);
                EXPECT_FALSE(q.Has(nullptr));
            },
            {}, {"app", "app", "app"}},
        {"empty",
            [&](AppCollection& q) {
                EXPECT_EQ(q.Front(), nullptr);
                EXPECT_EQ(q.PopFront(), nullptr);
            },
            {}, {"!Empty()", "!Empty()"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AppCollection q("PENDING");
        testCase.fill(q);
        // Read straight after the script, before the queries below, so the list holds just what
        // the script itself caused.
        EXPECT_EQ(Assertions(), testCase.assertions);
        EXPECT_EQ(q.Size(), testCase.remaining.size());
        EXPECT_EQ(q.Empty(), testCase.remaining.empty());
        for (const auto& app : {a, b, c}) {
            EXPECT_EQ(q.Has(app),
                std::find(testCase.remaining.begin(), testCase.remaining.end(), app) != testCase.remaining.end());
        }
        EXPECT_EQ(Drain(q), testCase.remaining);
    }
}

TEST_F(AppCollectionTest, IdentityIsThePointer)
{
    // A second object with the same URL as a. If the collection compared URLs, Has would find it,
    // the push would raise the duplicate assertion, and Remove would take a out instead, being
    // nearer the front.
    const auto sameUrl = MakeApp(L"https://h/a.json");
    collection.PushBack(a);
    EXPECT_FALSE(collection.Has(sameUrl));
    collection.PushBack(sameUrl);
    collection.Remove(sameUrl);
    EXPECT_TRUE(Assertions().empty());
    EXPECT_EQ(Drain(collection), std::vector<std::shared_ptr<CorvaneApp>>{a});
}

TEST_F(AppCollectionTest, LoadOriginSearches)
{
    EXPECT_EQ(collection.GetOldestAppWithLoadOriginEuqalTo(LoadOrigin::ServiceLaunch), nullptr);
    EXPECT_EQ(collection.GetOldestAppWithLoadOriginNotEqualTo(LoadOrigin::ServiceLaunch), nullptr);

    const auto x = MakeApp(L"https://h/x.json");
    const auto y = MakeApp(L"https://h/y.json", LoadOrigin::ServiceLaunch);
    const auto z = MakeApp(L"https://h/z.json", LoadOrigin::FallbackResolverManifestAssesment);
    const auto w = MakeApp(L"https://h/w.json", LoadOrigin::ServiceLaunch);
    // The queue is x without an origin, y and w with ServiceLaunch, and z between them with the
    // fallback origin. Searching for ServiceLaunch gives y and not w, and searching for anything
    // else gives z, because x is passed over although it stands first. For AppRelaunch nothing is
    // equal, and y is the first that differs.
    for (const auto& app : {x, y, z, w}) {
        collection.PushBack(app);
    }
    const struct {
        LoadOrigin origin;
        std::shared_ptr<CorvaneApp> equal;
        std::shared_ptr<CorvaneApp> notEqual;
    } cases[] = {
        {LoadOrigin::FallbackResolverManifestAssesment, z, y},
        {LoadOrigin::ServiceLaunch, y, z},
        {LoadOrigin::AppRelaunch, nullptr, y},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(LoadOriginToString(testCase.origin));
        EXPECT_EQ(collection.GetOldestAppWithLoadOriginEuqalTo(testCase.origin), testCase.equal);
        EXPECT_EQ(collection.GetOldestAppWithLoadOriginNotEqualTo(testCase.origin), testCase.notEqual);
    }
}

TEST_F(AppCollectionTest, OperationsLogInDebugModeOnly)
{
    collection.PushBack(a);
    collection.PushBack(b);
    collection.Remove(b);
    collection.PopFront();
    EXPECT_EQ(log.Messages(),
        (std::vector<std::string>{
            "APP_COLLECTION | 123456 | LOADING: PushBack https://h/a.json",
            "APP_COLLECTION | LOADING: PushBack https://h/b.json",
            "APP_COLLECTION | LOADING: Remove https://h/b.json",
            "APP_COLLECTION | 123456 | LOADING: PopFront: https://h/a.json",
        }));

    // Repeats the calls with debug logging off. The queue is empty again at this point, so pushing
    // a raises no duplicate assertion.
    TestSupport::TestLog quiet(false);
    collection.PushBack(a);
    collection.Has(a);
    collection.Front();
    collection.GetOldestAppWithLoadOriginNotEqualTo(LoadOrigin::ServiceLaunch);
    collection.Remove(a);
    EXPECT_TRUE(quiet.Messages().empty());
}

}  // namespace
}  // namespace App
