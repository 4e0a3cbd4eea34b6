/*
 * Tests reading, logging and answering of messages through their public results. Documents are
 * given as JSON text, and every expected error is tied to the order in which the fields are
 * checked. An AssertRecorder captures assertion reports where a test needs to prove that there
 * were none, or exactly which ones. The expected JSON texts list their members alphabetically,
 * whatever order the code set them in.
 */
#include "MessageBus/ToQelMessage.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace MessageBus {
namespace {

using Base::QelValue;

std::string ErrorOf(const util::ValueOrError<ToQelMessage>& result)
{
    // Success becomes an empty text. In the table below no expected text is empty, so a document
    // that is wrongly accepted fails the prefix check.
    return result.has_error() ? result.get_error() : "";
}

TEST(ToQelMessageTest, ReadingErrors)
{
    // Rows with several faults fix the order of the checks: {"messageId": "m"} lacks both topic
    // and payload, and the topic is the one named.
    const struct {
        const wchar_t* json;
        const char* error;
    } cases[] = {
        {L"[1]", "Failed to parse message JSON: JSON is not a dictionary"},
        {L"{", "Failed to parse message JSON: JSON parse error: "},
        {L"{}", "Message JSON does not contain a valid 'messageId'"},
        {LR"({"messageId": 7, "topic": "t", "payload": {}})", "Message JSON does not contain a valid 'messageId'"},
        {LR"({"messageId": "m"})", "Message JSON does not contain a valid 'topic'"},
        {LR"({"messageId": "m", "topic": null, "payload": {}})", "Message JSON does not contain a valid 'topic'"},
        {LR"({"messageId": "m", "topic": "t", "responseToMessageId": "", "payload": {}})",
            "Empty: 'responseToMessageId'"},
        {LR"({"messageId": "m", "topic": "t"})", "Message JSON does not contain a valid 'payload'"},
        {LR"({"messageId": "m", "topic": "t", "payload": "p"})", "Message JSON does not contain a valid 'payload'"},
        {LR"({"messageId": "m", "topic": "t", "payload": []})", "Message JSON does not contain a valid 'payload'"},
    };
    for (const auto& c : cases) {
        // Only the start is compared, because the parser's own description follows "JSON parse
        // error: ".
        EXPECT_TRUE(ErrorOf(ToQelMessage::FromJson(c.json)).starts_with(c.error)) << c.json;
    }
    // With the id given, a document without "messageId" reads on to the next check.
    EXPECT_EQ(ErrorOf(ToQelMessage::FromJson(L"given", L"{}")), "Message JSON does not contain a valid 'topic'");
}

TEST(ToQelMessageTest, ReadsAWholeDocument)
{
    // Must exist before the first message is built, so that the check at the end covers each
    // constructor call in this test.
    TestSupport::AssertRecorder asserts;
    auto plain = ToQelMessage::FromJson(LR"({"messageId": "m1", "topic": "system", "payload": {}, "extra": 1})");
    // ASSERT rather than EXPECT, since the lines after it dereference the result.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->GetId(), L"m1");
    EXPECT_EQ(plain->GetTopic(), L"system");
    EXPECT_EQ(plain->GetResponseToMessageId(), std::nullopt);
    EXPECT_TRUE(plain->GetPayload().AsDict().empty());
    EXPECT_EQ(plain->ToLogString(), "[>system/UNKNOWN_ACTION:m1]");

    auto answer = ToQelMessage::FromJson(
        LR"({"messageId": "m2", "topic": "system", "responseToMessageId": "r", "payload": {"action": "a", "n": 1}})");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->GetResponseToMessageId(), L"r");
    EXPECT_EQ(answer->GetPayload().AsDict(), QelValue::Dict().Set(L"action", L"a").Set(L"n", 1));
    EXPECT_EQ(answer->ToLogString(), "[>system/a:m2]");

    // A reference of the wrong type is dropped and the message is still read, in contrast to the
    // empty string in the error table.
    auto numberResponseTo =
        ToQelMessage::FromJson(LR"({"messageId": "m3", "topic": "t", "responseToMessageId": 4, "payload": {}})");
    ASSERT_TRUE(numberResponseTo.has_value());
    EXPECT_EQ(numberResponseTo->GetResponseToMessageId(), std::nullopt);

    // The id inside the document loses to the one passed in.
    auto given = ToQelMessage::FromJson(L"given", LR"({"messageId": "ignored", "topic": "t", "payload": {}})");
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->GetId(), L"given");
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(ToQelMessageTest, EmptyIdAndTopicAreReportedAndKept)
{
    TestSupport::AssertRecorder asserts;
    auto message = ToQelMessage::FromJson(LR"({"messageId": "", "topic": "", "payload": {}})");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->GetId(), L"");
    // Stops the test on any other count, because both reports are indexed next. The id comes
    // first, as in the constructor.
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "!id.empty()");
    EXPECT_EQ(asserts.Reports()[0].function, "ToQelMessage");
    EXPECT_EQ(asserts.Reports()[1].expression, "!topic.empty()");
}

TEST(ToQelMessageTest, LogJsonHidesTheInnerPayloadOfApplicationLogs)
{
    // The hidden rows cover an object, a number and no inner payload at all, and all three log the
    // same text. Neighbouring members such as "more" stay readable. The last two rows, a longer
    // action name and no action, keep their payload of 3.
    const struct {
        const wchar_t* payload;
        const wchar_t* logged;
    } cases[] = {
        {LR"({"action": "application-log", "payload": {"messages": [1]}, "more": 2})",
            LR"({"action":"application-log","more":2,"payload":"[payload hidden for this message]"})"},
        {LR"({"action": "application-log", "payload": 3})",
            LR"({"action":"application-log","payload":"[payload hidden for this message]"})"},
        {LR"({"action": "application-log"})",
            LR"({"action":"application-log","payload":"[payload hidden for this message]"})"},
        {LR"({"action": "application-log-send", "payload": 3})", LR"({"action":"application-log-send","payload":3})"},
        {LR"({"payload": 3})", LR"({"payload":3})"},
    };
    for (const auto& c : cases) {
        const ToQelMessage message(L"id", std::nullopt, L"application",
            QelMessagePayload::FromDict(Base::ParseJsonDict(c.payload).get_value()).get_value());
        // The logged payload can be spliced in between the fixed parts because "payload" sorts
        // after "messageId" and before "topic".
        EXPECT_EQ(message.ToJson(),
            std::wstring(LR"({"messageId":"id","payload":)") + c.logged + LR"(,"topic":"application"})")
            << c.payload;
        // The message itself keeps its payload.
        EXPECT_EQ(message.GetPayload().AsDict(), Base::ParseJsonDict(c.payload).get_value());
    }
    const ToQelMessage answer(L"id", L"r", L"t", QelMessagePayload());
    // A reference adds one member to the log; the rows above have none, so the key is left out and
    // not written as null.
    EXPECT_EQ(answer.ToJson(), LR"({"messageId":"id","payload":{},"responseToMessageId":"r","topic":"t"})");
}

TEST(ToQelMessageTest, Responses)
{
    // The request carries an action and a state so that the expected responses show neither being
    // copied into the answer.
    QelMessagePayload payload;
    payload.SetAction(L"get-state");
    payload.SetString(L"state", L"on");
    const ToQelMessage request(L"req-1", std::nullopt, L"os-protocols", payload);

    QelMessagePayload answer;
    answer.SetString(L"value", L"v");
    const FromQelMessage success = request.CreateSuccessResponse(answer);
    EXPECT_EQ(
        success.ToJson(), LR"({"messageId":"req-1","payload":{"value":"v"},"success":true,"topic":"os-protocols"})");
    // NO_ACTION describes the answer's payload, which has no action, although the request's action
    // was "get-state".
    EXPECT_EQ(success.ToLogString(), "[<[ ] [R] os-protocols/NO_ACTION:req-1]");

    const FromQelMessage failure = request.CreateErrorResponse("not allowed \xC3\xA9");
    EXPECT_EQ(failure.GetError(), "not allowed \xC3\xA9");
    EXPECT_EQ(failure.ToJson(),
        LR"({"error":"not allowed \u00E9","messageId":"req-1","payload":{},"success":false,"topic":"os-protocols"})");
}

}  // namespace
}  // namespace MessageBus
