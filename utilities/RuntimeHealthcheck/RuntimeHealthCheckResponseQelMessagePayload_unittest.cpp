/*
 * Checks the health-check answer parser from JSON text to finished items. The helpers wrap a
 * result list in a valid envelope, so a case spells out only the part it is about. The tests cover
 * the exact error texts, the order and skipping of elements, and the conversion between status
 * values and text.
 */
#include "RuntimeHealthcheck/RuntimeHealthCheckResponseQelMessagePayload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "TestLog.h"
#include "Utils/Base/TextConversions.h"

namespace {

// The text must be a JSON object that makes a valid message payload, since both results are
// unwrapped here. A missing "action" still gets through, which lets the parser's own action check
// be tested.
MessageBus::QelMessagePayload Payload(const std::string& json)
{
    const auto dict = Base::ParseJsonDict(UTF8ToWide(json));
    EXPECT_TRUE(dict.has_value()) << json;
    return MessageBus::QelMessagePayload::FromDict(dict.get_value()).get_value();
}

// An answer whose test results are the given JSON list.
std::string Answer(const std::string& results, const std::string& action = "send-runtime-health-check")
{
    return R"({"action":")" + action + R"(","payload":{"data":{"testResults":)" + results + "}}}";
}

// The status is in lower case, so parsing this item also goes through the case folding.
constexpr char kPassed[] = R"({"type":"t","description":"d","error":"","status":"passed"})";

TEST(RuntimeHealthCheckResponseTest, MalformedAnswersFailWithTheirTexts)
{
    // Starts with the closing quote of the key, so a case writes "Parse error: 'data" and appends
    // this tail.
    const std::string keyError = "' missing or wrong type";
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {Answer("[]", "perform-runtime-health-check"), "Unexpected action"},
        {R"({"payload":{"data":{"testResults":[]}}})", "Unexpected action"},
        {R"({"action":"send-runtime-health-check","payload":[]})", "Parse error: 'payload" + keyError},
        {R"({"action":"send-runtime-health-check","payload":{}})", "Parse error: 'data" + keyError},
        {R"({"action":"send-runtime-health-check","payload":{"data":{"testResults":{}}}})",
            "Parse error: 'testResults" + keyError},
        {Answer(R"([{"description":"d","error":""}])"), "Parse error: Parse error: 'type" + keyError},
        {Answer(R"([{"type":"t","error":"","status":"passed"}])"), "Parse error: Parse error: 'description" + keyError},
        {Answer(R"([{"type":"t","description":"d","error":null,"status":"passed"}])"),
            "Parse error: Parse error: 'error" + keyError},
        {Answer(R"([{"type":"t","description":"d","error":"","status":1}])"),
            "Parse error: Parse error: 'status" + keyError},
        {Answer(std::string("[") + kPassed + R"(,{"type":"t","description":"d","error":"","status":"ok"},7])"),
            "Parse error: Parse error: Unable to parse 'status'"},
    };
    // The item without both "type" and "status" must report "type", the key checked first. A
    // numeric status counts as a wrong type, while the text "ok" gets the separate status error.
    // In the last case the valid first item does not save the answer, and the 7 behind the bad
    // item is not reached.
    for (const auto& c : cases) {
        const auto parsed = RuntimeHealthCheckResponseQelMessagePayload::FromPayload(Payload(c.json));
        // Leaves the test here if a case parses, because get_error below needs an error to read.
        ASSERT_TRUE(parsed.has_error()) << c.json;
        EXPECT_EQ(parsed.get_error(), c.error) << c.json;
    }
}

TEST(RuntimeHealthCheckResponseTest, ResultsKeepTheirOrderAndNonObjectsAreSkipped)
{
    // Set up before the parse so that it sees the warning about the skipped element.
    TestSupport::TestLog log;
    const auto parsed = RuntimeHealthCheckResponseQelMessagePayload::FromPayload(Payload(
        Answer(std::string("[7,") + kPassed + R"(,{"type":"u","description":"D","error":"E","status":"FaIlEd"},)" +
            R"({"type":"v","description":"S","error":"","status":"skipped","extra":1}])")));
    ASSERT_TRUE(parsed.has_value()) << parsed.get_error();
    const std::vector<HealthCheckResultItem> expected = {
        {L"t", L"d", L"", HealthCheckTestStatus::PASSED},
        {L"u", L"D", L"E", HealthCheckTestStatus::FAILED},
        {L"v", L"S", L"", HealthCheckTestStatus::SKIPPED},
    };
    // The leading 7 leaves no gap: the three objects land at indexes 0 to 2. The unknown key
    // "extra" does not disturb the third.
    EXPECT_EQ(parsed->testResults, expected);
    EXPECT_EQ(log.Count("RUNTIME_HEALTH_CHECK | Test item is not a dictionary"), 1);
    // The separator stays when the error is empty, hence the trailing space.
    EXPECT_EQ(parsed->testResults[0].ToString(), L"d [PASSED] ");
    EXPECT_EQ(parsed->testResults[1].ToString(), L"D [FAILED] E");

    // An empty list is a valid answer without results, not an error.
    const auto empty = RuntimeHealthCheckResponseQelMessagePayload::FromPayload(Payload(Answer("[]")));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->testResults.empty());
}

TEST(RuntimeHealthCheckResponseTest, StatusTexts)
{
    EXPECT_EQ(HealthCheckTestStatusFromString(L"Passed"), HealthCheckTestStatus::PASSED);
    EXPECT_EQ(HealthCheckTestStatusFromString(L"ok"), std::nullopt);
    EXPECT_EQ(HealthCheckTestStatusToString(HealthCheckTestStatus::SKIPPED), L"SKIPPED");
    // Created just before the bad conversion, so the single report expected below comes from the
    // value 3.
    TestSupport::AssertRecorder asserts;
    EXPECT_EQ(HealthCheckTestStatusToString(static_cast<HealthCheckTestStatus>(3)), L"UNKNOWN");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].expression, "false");
    EXPECT_EQ(asserts.Reports()[0].function, "HealthCheckTestStatusToString");
}

}  // namespace
