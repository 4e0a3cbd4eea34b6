/*
 * Tests the log ids from the bare hash and fold up to the finished log prefix. The memory of the
 * provider is made visible through local manifest files: once a file is deleted, only a remembered
 * id can still answer for it. Other tests compare provider answers with the functions that keep no
 * memory, also from several threads at once.
 */
#include "App/AppUniqueLogIdProviderImpl.h"

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FileText.h"
#include "TempFolder.h"

namespace App {
namespace {

std::wstring NumberedUrl(int n)
{
    return L"https://h/" + std::to_wstring(n);
}

TEST(AppUniqueLogIdProviderTest, IdsFoldTheTenDigitHashToSixDigits)
{
    const struct {
        std::wstring normalisedUrl;
        std::wstring id;
    } cases[] = {
        // 4216411921: 1^4, 9^2 (11 leaves "1"), 2^1, 1^6.
        {L"abc", L"513741"},
        // 456293392 is padded to 0456293392; the leading zero takes part.
        {L"https://h/10", L"371429"},
        // A text whose hash is 0.
        {std::wstring{L'a', static_cast<wchar_t>(0x4a939b5b)}, L"000000"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GenerateUniqueLogIdOfNormalisedUrl(c.normalisedUrl), c.id) << c.id;
    }
    EXPECT_EQ(GenerateUniqueLogId(QEL::AppConfigUrl(L"cvns://h/10?$$a=1")), L"371429");
}

TEST(AppUniqueLogIdProviderTest, TextAndParsedUrlGiveTheSameId)
{
    AppUniqueLogIdProviderImpl provider;
    EXPECT_EQ(provider.GetUniqueLogId(L"https://h/10"), L"371429");
    EXPECT_EQ(provider.GetUniqueLogId(QEL::AppConfigUrl(L"https://h/10")), L"371429");
    // "$$" parameters are no part of the normalised URL.
    EXPECT_EQ(provider.GetUniqueLogId(L"cvns://h/10?$$theme=dark"), L"371429");
    // Here the key is the normalised URL, so this finds the entry stored by the first call.
    EXPECT_EQ(provider.GetUniqueLogId(QEL::AppConfigUrl(L"https://h/10?$$x=1")), L"371429");
    EXPECT_EQ(provider.GetUniqueLogId(L""), L"");
    EXPECT_EQ(provider.GetUniqueLogId(L"not a url"), L"");
    EXPECT_EQ(provider.GetUniqueLogId(QEL::AppConfigUrl()), L"");
}

TEST(AppUniqueLogIdProviderTest, RemembersFiveHundredAndForgetsTheOldestFirst)
{
    // A local manifest that is gone no longer normalises: while its id is
    // remembered the provider still answers it, once forgotten the answer is
    // empty.
    TestSupport::TempFolder folder;
    const auto first = folder.Path() / "first.json";
    const auto second = folder.Path() / "second.json";
    // The files must exist for the first two requests, or no id would be computed for them.
    TestSupport::WriteFileText(first, "{}");
    TestSupport::WriteFileText(second, "{}");

    AppUniqueLogIdProviderImpl provider;
    const std::wstring firstId = provider.GetUniqueLogId(first.wstring());
    const std::wstring secondId = provider.GetUniqueLogId(second.wstring());
    ASSERT_EQ(firstId.size(), 6u);
    ASSERT_EQ(secondId.size(), 6u);
    std::filesystem::remove(first);
    std::filesystem::remove(second);

    // These 498 URLs and the two files fill the memory to exactly 500, so nothing has been
    // forgotten yet.
    for (int n = 3; n <= 500; ++n) {
        provider.GetUniqueLogId(NumberedUrl(n));
    }
    // A hit does not move the key in the order, so the first file remains the next to go.
    EXPECT_EQ(provider.GetUniqueLogId(first.wstring()), firstId);

    // The 501st key pushes out the first file. Asking for that file again stores it as the newest
    // key and pushes out the second.
    provider.GetUniqueLogId(NumberedUrl(501));
    EXPECT_EQ(provider.GetUniqueLogId(first.wstring()), L"");  // forgotten; this stored it again, empty
    TestSupport::WriteFileText(first, "{}");
    EXPECT_EQ(provider.GetUniqueLogId(first.wstring()), firstId);  // recomputed, the same id
    EXPECT_EQ(provider.GetUniqueLogId(second.wstring()), L"");  // the second made room for the first
    // Storing the second file again pushed out URL 3, the oldest by then, so its id is computed
    // afresh and must not differ.
    EXPECT_EQ(provider.GetUniqueLogId(NumberedUrl(3)), GenerateUniqueLogIdOfNormalisedUrl(NumberedUrl(3)));
}

TEST(AppUniqueLogIdProviderTest, ThreadsShareOneProvider)
{
    AppUniqueLogIdProviderImpl provider;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&provider] {
            // 700 URLs exceed the limit of 500, so keys are dropped while other threads look them
            // up and insert.
            for (int n = 0; n < 700; ++n) {
                EXPECT_EQ(provider.GetUniqueLogId(NumberedUrl(n)), GenerateUniqueLogIdOfNormalisedUrl(NumberedUrl(n)));
            }
        });
    }
    // The threads hold a reference to the local provider, so they must end before it is destroyed.
    for (auto& thread : threads) {
        thread.join();
    }
}

TEST(AppUniqueLogIdProviderTest, FactoryBuildsTheProviderForLogPrefixes)
{
    ScopedTestingFactory ownService(AppUniqueLogIdProviderFactory::GetInstance(), {});
    ASSERT_NE(dynamic_cast<AppUniqueLogIdProviderImpl*>(AppUniqueLogIdProviderFactory::GetForContext()), nullptr);
    // The first call goes through the text overload, the next through the parsed one; both must
    // reach the same id. Empty identities give no prefix at all, not even the separator.
    EXPECT_EQ(GetAppLogPrefix(ApplicationId(L"https://h/10")), L"371429 | ");
    EXPECT_EQ(GetAppLogPrefix(QEL::AppConfigUrl(L"cvns://h/10?$$a=1")), L"371429 | ");
    EXPECT_EQ(GetAppLogPrefix(ApplicationId()), L"");
    EXPECT_EQ(GetAppLogPrefix(QEL::AppConfigUrl()), L"");
}

}  // namespace
}  // namespace App
