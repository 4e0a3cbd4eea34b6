/*
 * Checks the rewriter against a real MasterConfig in two table-driven tests: one for links that
 * must turn into manifest URLs, one for URLs that must pass through. Each row gets its own
 * rewriter, and a scoped trace names the link, so a failure inside the loop can be traced to its
 * row.
 */
#include "CorvaneApp/SystemAppsUrlRewriter.h"

#include <gtest/gtest.h>

#include "Config/MasterConfig.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/CommandLine/CommandLineInfo.h"

namespace {

TEST(SystemAppsUrlRewriterTest, SystemAppsLinksBecomeManifestUrlsUnderTheAssetsUrl)
{
    // In the first row the base gains system-apps, notes and app.json, and the query splits: x=1
    // stays in GetUrl, while $$theme=dark shows up only as the user argument theme=dark. The
    // second row adds a closing slash to the base and expects the same URL.
    const struct {
        std::wstring assetsUrl;
        std::wstring link;
        std::wstring url;
        std::wstring userArgs;
    } cases[] = {
        {L"https://r.example/a", L"cvns://system-apps/notes?$$theme=dark&x=1",
            L"https://r.example/a/system-apps/notes/app.json?x=1", L"theme=dark"},
        {L"https://r.example/a/", L"cvns://system-apps/notes?$$theme=dark&x=1",
            L"https://r.example/a/system-apps/notes/app.json?x=1", L"theme=dark"},
        {L"https://r.example/a", L"cvns://SYSTEM-APPS/notes", L"https://r.example/a/system-apps/notes/app.json", L""},
        {L"https://r.example/a", L"cvn://system-apps", L"https://r.example/a/system-apps/app.json", L""},
        {L"https://r.example/a", L"cvns://system-apps/a/b", L"https://r.example/a/system-apps/b/app.json", L""},
        {L"https://r.example/a", L"cvns://system-apps/", L"https://r.example/a/system-apps/app.json", L""},
        {L"https://r.example/a", L"cvns://system-apps/notes/", L"https://r.example/a/system-apps/notes/app.json", L""},
        {L"http://127.0.0.1:8000/", L"cvn://system-apps/notes", L"http://127.0.0.1:8000/system-apps/notes/app.json",
            L""},
        // No configured assets URL: the default release endpoint.
        {L"", L"cvns://system-apps/notes", L"https://cdn.corvane.com/release/system-apps/notes/app.json", L""},
    };
    // Holds just the program name, so the expected user arguments can come from the link alone.
    const CommandLineInfo commandLine(Base::CommandLine::FromTokens({L"qel"}), L"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + L" under " + c.assetsUrl);
        // A new configuration for each row keeps one row's assets URL out of the next.
        MasterConfig config;
        config.SetAssetsUrl(c.assetsUrl);
        const QEL::AppConfigUrl rewritten = SystemAppsUrlRewriter(&config).Rewrite(QEL::AppConfigUrl(c.link));
        EXPECT_TRUE(rewritten.IsValid());
        EXPECT_EQ(rewritten.GetUrl(), c.url);
        EXPECT_EQ(rewritten.GetUserAppConfigArgs(commandLine), c.userArgs);
        EXPECT_FALSE(rewritten.IsCvnProtocol());
    }
}

TEST(SystemAppsUrlRewriterTest, OtherUrlsComeBackUnchanged)
{
    MasterConfig config;
    config.SetAssetsUrl(L"https://r.example/a");
    // Covers a cvns link with another host, the system-apps host under https, a cvns link with no
    // host, plain text and an empty string.
    for (const std::wstring link :
        {L"cvns://h/app.json?$$a=1", L"https://system-apps/notes", L"cvns://", L"not a url", L""}) {
        SCOPED_TRACE(link);
        const QEL::AppConfigUrl url(link);
        const QEL::AppConfigUrl rewritten = SystemAppsUrlRewriter(&config).Rewrite(url);
        EXPECT_EQ(rewritten.GetOriginalUrl(), url.GetOriginalUrl());
        EXPECT_EQ(rewritten.GetUrl(), url.GetUrl());
        EXPECT_EQ(rewritten.GetProtocolName(), url.GetProtocolName());
        // Compared with the input's own answer, so the table need not say which links are valid.
        EXPECT_EQ(rewritten.IsValid(), url.IsValid());
        EXPECT_EQ(rewritten.GetParameter(L"a"), url.GetParameter(L"a"));
    }
}

}  // namespace
