/*
 * Checks the event as a plain value, its JSON form, and the queuing that a scoped event does when
 * it is destroyed. The scoped tests first set up a log capture and, where needed, a recording
 * manager, then let events go out of scope and look at what was queued or logged.
 */
#include "Analytics/AnalyticsEvent.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Analytics/ScopedAnalyticsEvent.h"
#include "RecordingAnalytics.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

using Base::QelValue;

TEST(AnalyticsEventTest, StartsEmptyWithTheTimeItWasMade)
{
    const AnalyticsEvent event(L"delegation", L"some.topic");
    EXPECT_EQ(event.GetType(), L"delegation");
    EXPECT_EQ(event.GetTopic(), L"some.topic");
    EXPECT_TRUE(event.GetPayload().empty());
    // The clock is not fixed here, so the test checks the shape of the time: three millisecond
    // digits and a closing Z.
    EXPECT_TRUE(std::regex_match(
        WideToUTF8(event.GetCreatedAt()), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << WideToUTF8(event.GetCreatedAt());

    // The payload constructor takes no topic, so the fixed topic of the class must show up.
    const AnalyticsEvent withPayload(L"exit", QelValue::Dict().Set(L"errorCode", 0));
    EXPECT_EQ(withPayload.GetTopic(), L"analytics.qel.event");
    EXPECT_EQ(withPayload.GetPayload(), QelValue::Dict().Set(L"errorCode", 0));
}

TEST(AnalyticsEventTest, SetValueStoresEveryKindAndKeepsTheLastValueOfAKey)
{
    AnalyticsEvent event(L"t", QelValue::Dict());
    event.SetValue(L"flag", true);
    event.SetValue(L"count", 1);
    // The second value of the same key must replace the first, so the expected payload holds 2 and
    // no trace of 1.
    event.SetValue(L"count", 2);
    event.SetValue(L"ratio", 0.5);
    event.SetValue(L"name", L"text");
    event.SetValue(L"args", QelValue::List().Append(L"--debug"));
    event.SetValue(L"nested", QelValue::Dict().Set(L"a", QelValue()));
    EXPECT_EQ(event.GetPayload(),
        QelValue::Dict()
            .Set(L"args", QelValue::List().Append(L"--debug"))
            .Set(L"count", 2)
            .Set(L"flag", true)
            .Set(L"name", L"text")
            .Set(L"nested", QelValue::Dict().Set(L"a", QelValue()))
            .Set(L"ratio", 0.5));

    // A copy takes createdAt along, so it equals its source until one payload entry differs.
    AnalyticsEvent copy = event;
    EXPECT_EQ(copy, event);
    copy.SetValue(L"count", 3);
    EXPECT_FALSE(copy == event);
}

TEST(AnalyticsEventTest, JsonFormHasSixKeysAndANewIdEachTime)
{
    AnalyticsEvent event(L"started", QelValue::Dict().Set(L"a", 1));
    // The event is a named object, so this runs the copying overload and the event can be compared
    // with the result below.
    const QelValue::Dict first = event.ToJsonDict();
    const QelValue::Dict second = event.ToJsonDict();

    std::vector<std::wstring> keys;
    for (const auto& [key, value] : first) {
        keys.push_back(key);
    }
    // The expected names are in alphabetical order, which is also the order in which ToJsonDict
    // sets them.
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"createdAt", L"id", L"payload", L"topic", L"type", L"version"}));
    EXPECT_EQ(*first.FindString(L"createdAt"), event.GetCreatedAt());
    EXPECT_EQ(*first.FindDict(L"payload"), event.GetPayload());
    EXPECT_EQ(*first.FindString(L"topic"), L"analytics.qel.event");
    EXPECT_EQ(*first.FindString(L"type"), L"started");
    EXPECT_EQ(*first.FindString(L"version"), L"0.1.0");
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(WideToUTF8(*first.FindString(L"id")), guid));
    EXPECT_NE(*first.FindString(L"id"), *second.FindString(L"id"));
}

TEST(ScopedAnalyticsEventTest, QueuesOnceWithThePayloadItHoldsAtTheEndOfItsScope)
{
    TestSupport::TestLog log;
    TestSupport::RecordingAnalytics manager;
    auto report = [&](bool leaveEarly) {
        ScopedAnalyticsEvent event(L"delegation", &manager);
        event.SetValue(L"step", 1);
        if (leaveEarly) {
            // An early return still runs the destructor, so the event goes out with step 1.
            return;
        }
        event.SetValue(L"step", 2);
        // The one event counted here is from the first call; the event in scope is not queued
        // before its destructor runs.
        EXPECT_EQ(manager.Events().size(), 1u);
    };
    report(true);
    report(false);

    const std::vector<AnalyticsEvent> queued = manager.Events();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].GetTopic(), L"analytics.qel.event");
    EXPECT_EQ(queued[0].GetType(), L"delegation");
    EXPECT_EQ(queued[0].GetPayload(), QelValue::Dict().Set(L"step", 1));
    EXPECT_EQ(queued[1].GetPayload(), QelValue::Dict().Set(L"step", 2));
    EXPECT_EQ(log.Count("Not queuing analytics event"), 0);
}

TEST(ScopedAnalyticsEventTest, WithoutAManagerOnlyWarnsOnce)
{
    TestSupport::TestLog log;
    {
        ScopedAnalyticsEvent event(L"exit", nullptr);
        event.SetValue(L"errorCode", 0);
    }
    // Comparing the whole message list also proves that nothing else was logged.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"VERBOSE | Not queuing analytics event"}));
}

}  // namespace
