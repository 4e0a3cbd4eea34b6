/*
 * Checks how the text of a bus message becomes a delegation message and how the storage hands such
 * texts on. The first two tests feed JSON to ParseDelegationMessage and compare the id, topic,
 * payload and error text, and expect IsDelegationMessage to agree with the parse. The last one
 * fills a single storage from several threads, then empties it with TakeDelegationMessages and
 * checks count and order.
 */
#include "Delegation/DelegationMessage.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Delegation/DelegationMessageStorageFactory.h"
#include "Delegation/DelegationMessageStorageImpl.h"

namespace Delegation {
namespace {

TEST(DelegationMessageTest, ReadsUnderThePlaceholderId)
{
    const std::wstring text =
        LR"({"payload":{"args":["/opt/qel","--config=https://a.example/app.json"],"parentSource":"","sessionId":"s"},"topic":"delegate-action"})";
    auto message = ParseDelegationMessage(text);
    // An ASSERT, not an EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->GetId(), L"DummyDelegationID");
    EXPECT_EQ(message->GetTopic(), L"delegate-action");
    EXPECT_EQ(message->GetPayload().AsDict(), *Base::ParseJsonDict(text)->FindDict(L"payload"));
    EXPECT_TRUE(IsDelegationMessage(text));
}

TEST(DelegationMessageTest, AnyReadableBusMessageCountsAndNothingElse)
{
    const struct {
        const wchar_t* text;
        const char* error;  // empty: a delegation message
    } cases[] = {
        // The topic is not compared, and a "messageId" of the text is not used.
        {LR"({"messageId": "m", "topic": "application", "payload": {}})", ""},
        {LR"({"payload": {}})", "Message JSON does not contain a valid 'topic'"},
        {LR"({"topic": "delegate-action"})", "Message JSON does not contain a valid 'payload'"},
        {LR"({"topic": "delegate-action", "responseToMessageId": "", "payload": {}})", "Empty: 'responseToMessageId'"},
        {L"not json", "Failed to parse message JSON: JSON parse error: "},
    };
    for (const auto& c : cases) {
        auto message = ParseDelegationMessage(c.text);
        // For the accepted case the expected error is empty, and any text starts with an empty
        // prefix, so this check passes there whatever the result; the next line tells acceptance
        // from rejection. Matching a prefix also leaves room for the parser's own detail after
        // "JSON parse error: ".
        EXPECT_TRUE((message.has_error() ? message.get_error() : "").starts_with(c.error)) << c.text;
        EXPECT_EQ(message.has_value(), std::string(c.error).empty()) << c.text;
        EXPECT_EQ(IsDelegationMessage(c.text), message.has_value());
        if (message.has_value()) {
            EXPECT_EQ(message->GetId(), L"DummyDelegationID");
        }
    }
}

TEST(DelegationMessageStorageTest, KeepsTextsInOrderAcrossThreadsUntilTaken)
{
    ScopedTestingFactory ownService(DelegationMessageStorageFactory::GetInstance(), {});
    EXPECT_EQ(DelegationMessageStorageFactory::GetInstance()->name(), std::string("DelegationMessageStorage"));
    DelegationMessageStorage* storage = DelegationMessageStorageFactory::GetForContext();
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(DelegationMessageStorageFactory::GetForContext(), storage);
    EXPECT_TRUE(storage->TakeDelegationMessages().empty());

    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by copy because the loop goes on changing it while the thread runs.
        threads.emplace_back([storage, t] {
            for (int i = 0; i < kPerThread; ++i) {
                storage->AddDelegationMessage(std::to_wstring(t) + L":" + std::to_wstring(i));
            }
        });
    }
    // Joining before the take ensures that all 4 * 200 = 800 texts are in.
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::deque<std::wstring> taken = storage->TakeDelegationMessages();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Each thread's texts come out in the order it added them.
    std::vector<int> next(kThreads, 0);
    // "2:17" splits at the colon into thread 2 and number 17, which must equal next[2] before that
    // moves on to 18. Texts of different threads may interleave in any way.
    for (const std::wstring& text : taken) {
        const int thread = std::stoi(text.substr(0, text.find(L':')));
        EXPECT_EQ(std::stoi(text.substr(text.find(L':') + 1)), next[thread]++);
    }
    EXPECT_TRUE(storage->TakeDelegationMessages().empty());

    // Taking empties the storage but leaves it usable.
    storage->AddDelegationMessage(L"later");
    EXPECT_EQ(storage->TakeDelegationMessages(), std::deque<std::wstring>{L"later"});
}

}  // namespace
}  // namespace Delegation
