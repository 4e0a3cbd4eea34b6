/*
 * Checks the two renderings of an outgoing message against exact texts, then the two ways of
 * making one. A table of messages covers both addressings and both kinds, with and without an
 * error or an action. The last test records assertions to tell the reporting constructor from the
 * silent default one.
 */
#include "MessageBus/FromQelMessage.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace MessageBus {
namespace {

using Addressing = FromQelMessage::Addressing;
using Kind = FromQelMessage::Kind;

// Gives a payload whose only content is the action, so the expected JSON stays one short object.
QelMessagePayload Action(const std::wstring& action)
{
    QelMessagePayload payload;
    payload.SetAction(action);
    return payload;
}

TEST(FromQelMessageTest, DocumentsAndLogForms)
{
    // Each message is built through the constructor, since Create can make neither a response nor
    // a request that carries an error.
    const struct {
        FromQelMessage message;
        const wchar_t* json;
        const char* log;
    } cases[] = {
        {FromQelMessage(L"m", L"system", Addressing::Direct, Kind::Request, std::nullopt, Action(L"close")),
            LR"({"messageId":"m","payload":{"action":"close"},"topic":"system"})", "[<[ ] [ ] system/close:m]"},
        {FromQelMessage(L"m", L"application", Addressing::Broadcast, Kind::Request, std::nullopt, Action(L"close-app")),
            LR"({"broadcast":true,"messageId":"m","payload":{"action":"close-app"},"topic":"application"})",
            "[<[*] [ ] application/close-app:m]"},
        // A request never writes "success" or "error", even with an error set.
        {FromQelMessage(L"m", L"t", Addressing::Direct, Kind::Request, "failed", QelMessagePayload()),
            LR"({"messageId":"m","payload":{},"topic":"t"})", "[<[ ] [ ] t/NO_ACTION:m]"},
        {FromQelMessage(L"m", L"t", Addressing::Direct, Kind::Response, std::nullopt, QelMessagePayload()),
            LR"({"messageId":"m","payload":{},"success":true,"topic":"t"})", "[<[ ] [R] t/NO_ACTION:m]"},
        {FromQelMessage(L"m", L"t", Addressing::Broadcast, Kind::Response, "failed", Action(L"a")),
            LR"({"broadcast":true,"error":"failed","messageId":"m","payload":{"action":"a"},"success":false,"topic":"t"})",
            "[<[*] [R] t/a:m]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.ToJson(), c.json);
        EXPECT_EQ(c.message.ToLogString(), c.log);
    }
}

// Covers a given id, a generated id and the one failure.
TEST(FromQelMessageTest, Create)
{
    auto given = FromQelMessage::Create(L"id-1", L"system", Addressing::Broadcast, Action(L"ping"));
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->GetId(), L"id-1");
    EXPECT_EQ(given->GetAddressing(), Addressing::Broadcast);
    EXPECT_EQ(given->GetKind(), Kind::Request);
    EXPECT_EQ(given->GetError(), std::nullopt);
    EXPECT_EQ(given->GetPayload().GetAction(), L"ping");

    // Two calls with the same arguments must differ in id, which shows that each call makes its
    // own.
    auto first = FromQelMessage::Create(std::nullopt, L"system", Addressing::Direct, QelMessagePayload());
    auto second = FromQelMessage::Create(std::nullopt, L"system", Addressing::Direct, QelMessagePayload());
    ASSERT_TRUE(first.has_value() && second.has_value());
    // A GUID in text form has 36 characters: 32 hexadecimal digits and four hyphens, with no
    // braces.
    EXPECT_EQ(first->GetId().size(), 36u);
    EXPECT_NE(first->GetId(), second->GetId());

    // The id is valid here, so the topic alone causes the error, and no message is constructed.
    auto noTopic = FromQelMessage::Create(L"id", L"", Addressing::Direct, QelMessagePayload());
    ASSERT_TRUE(noTopic.has_error());
    EXPECT_EQ(noTopic.get_error(), "Empty message topic");
}

TEST(FromQelMessageTest, EmptyIdAndTopicAreReportedButNotByThePlaceholder)
{
    // The recorder has to exist before the placeholder, or a report made during construction would
    // go unnoticed.
    TestSupport::AssertRecorder asserts;
    const FromQelMessage placeholder;
    EXPECT_TRUE(asserts.Reports().empty());
    EXPECT_EQ(placeholder.GetAddressing(), Addressing::Direct);
    EXPECT_EQ(placeholder.GetKind(), Kind::Request);

    const FromQelMessage empty(L"", L"", Addressing::Direct, Kind::Request, std::nullopt, QelMessagePayload());
    // Two reports, in the order of the constructor's checks: the id first, then the topic. The
    // first does not stop the second.
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[0].expression, "!id.empty()");
    EXPECT_EQ(asserts.Reports()[0].function, "FromQelMessage");
    EXPECT_EQ(asserts.Reports()[1].expression, "!topic.empty()");
}

}  // namespace
}  // namespace MessageBus
