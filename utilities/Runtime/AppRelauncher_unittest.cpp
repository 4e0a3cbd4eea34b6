/*
 * Checks the relauncher's bookkeeping by registering applications and observing which ones reach a
 * scripted delegate. The fixture builds a relauncher around that delegate, which writes the URLs
 * it receives into the fixture's list. Tests then compare this list, the returned answers, the
 * reported failures and, where two refusals return the same value, the log text.
 */
#include "Runtime/AppRelauncher.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestLog.h"

namespace Runtime {
namespace {

const util::SerializableProcessId kPid(0x10);
const util::SerializableProcessId kOtherPid(0x20);

// Descriptions made here differ only in URL and command line. As the command line is not part of
// the order, the URL alone decides whether two of them are the same registration. It also serves
// as the id, so failures can be compared with URLs.
App::AppDescription Describe(const std::wstring& url, const std::wstring& commandLine = L"CorvaneQEL")
{
    return App::AppDescription(
        url, url, L"uuid", Version(1, 2, 3, 4), std::wstring(), App::Type::Application, CommandLineInfo(commandLine, L""));
}

// Relaunches every application but those whose URL is listed as failing,
// and records the URLs it was asked for.
class ScriptedDelegate : public AppRelauncher::Delegate {
public:
    ScriptedDelegate(std::vector<std::wstring>& asked, std::vector<std::wstring> failing)
        : m_asked(asked), m_failing(std::move(failing))
    {
    }
    bool TryRelaunchApp(const App::AppDescription& app) override
    {
        m_asked.push_back(app.appConfigUrl);
        return std::find(m_failing.begin(), m_failing.end(), app.appConfigUrl) == m_failing.end();
    }

private:
    // Refers to the list owned by the fixture, which therefore has to outlive the delegate.
    std::vector<std::wstring>& m_asked;
    std::vector<std::wstring> m_failing;
};

class AppRelauncherTest : public testing::Test {
protected:
    AppRelauncherImpl& Relauncher(std::vector<std::wstring> failing = {})
    {
        // Replaces an earlier relauncher together with its registrations, so a reference returned
        // by a previous call must not be used afterwards.
        m_relauncher.emplace(std::make_unique<ScriptedDelegate>(asked, std::move(failing)));
        return *m_relauncher;
    }

    TestSupport::TestLog log;
    // Declared before the relauncher, so it is destroyed after the delegate that refers to it.
    std::vector<std::wstring> asked;

private:
    std::optional<AppRelauncherImpl> m_relauncher;
};

TEST_F(AppRelauncherTest, EqualDescriptionsAreOneRegistrationWhateverTheirCommandLine)
{
    AppRelauncherImpl& relauncher = Relauncher();
    relauncher.RegisterRelaunchOnAppClose(kPid, Describe(L"https://h/a.json"));
    relauncher.RegisterRelaunchOnAppClose(kPid, Describe(L"https://h/a.json", L"CorvaneQEL --no-ui"));
    EXPECT_TRUE(relauncher.IsAnyAppRegisteredForRuntime(kPid));
    EXPECT_TRUE(relauncher.IsAppRegistered(kPid, Describe(L"https://h/a.json", L"other")));
    EXPECT_TRUE(relauncher.TryRelaunchAllApps(kPid, [](App::ApplicationId) { ADD_FAILURE(); }));
    // Two registrations with different command lines lead to a single request.
    EXPECT_EQ(asked, std::vector<std::wstring>{L"https://h/a.json"});
    EXPECT_FALSE(relauncher.IsAnyAppRegisteredForRuntime(kPid));
}

TEST_F(AppRelauncherTest, UnregisteringRemovesTheApplicationUnderEveryProcess)
{
    AppRelauncherImpl& relauncher = Relauncher();
    relauncher.RegisterRelaunchOnAppClose(kPid, Describe(L"https://h/a.json"));
    relauncher.RegisterRelaunchOnAppClose(kOtherPid, Describe(L"https://h/a.json"));
    relauncher.UnregisterRelaunchOnAppClose(Describe(L"https://h/a.json"));
    EXPECT_FALSE(relauncher.IsAnyAppRegisteredForRuntime(kPid));
    EXPECT_FALSE(relauncher.IsAnyAppRegisteredForRuntime(kOtherPid));
    // One message for each process id under which the application was found.
    EXPECT_EQ(log.Count("UnregisterRelaunchOnAppClose - the app 'https://h/a.json' unregistering for process ID"), 2);
}

TEST_F(AppRelauncherTest, RelaunchingAllTriesEachInOrderAndReportsTheFailedOnes)
{
    struct Case {
        std::vector<std::wstring> failing;
        bool answer;
        std::vector<App::ApplicationId> failed;
    };
    const std::vector<std::wstring> urls{L"https://h/1.json", L"https://h/2.json", L"https://h/3.json"};
    // The first case lets one of three applications fail, and the answer is still true; in the
    // second all fail, which gives false.
    for (const Case& test : {Case{{L"https://h/2.json"}, true, {L"https://h/2.json"}},
             Case{urls, false, urls}}) {
        // The list belongs to the fixture and would otherwise still hold the URLs of the previous
        // case.
        asked.clear();
        AppRelauncherImpl& relauncher = Relauncher(test.failing);
        // Registering in reverse, 3, 2, 1, shows that the requests follow the order of the
        // descriptions and not that of registration.
        for (auto url = urls.rbegin(); url != urls.rend(); ++url) {
            relauncher.RegisterRelaunchOnAppClose(kPid, Describe(*url));
        }
        std::vector<App::ApplicationId> failed;
        EXPECT_EQ(relauncher.TryRelaunchAllApps(kPid, [&](App::ApplicationId id) { failed.push_back(id); }),
            test.answer);
        EXPECT_EQ(asked, urls);
        EXPECT_EQ(failed, test.failed);
        EXPECT_FALSE(relauncher.IsAnyAppRegisteredForRuntime(kPid));
    }
}

TEST_F(AppRelauncherTest, ARelaunchOfAnUnregisteredApplicationAsksNoDelegate)
{
    AppRelauncherImpl& relauncher = Relauncher();
    EXPECT_FALSE(relauncher.TryRelaunchApp(kPid, Describe(L"https://h/a.json")));
    // Both refusals return false, so the log tells them apart: here the process has no entry at
    // all, while below it has one for another application.
    EXPECT_EQ(log.Count("TryRelaunchApp for process ID 0x00000010 - no apps scheduled for relaunching"), 1);
    relauncher.RegisterRelaunchOnAppClose(kPid, Describe(L"https://h/b.json"));
    EXPECT_FALSE(relauncher.TryRelaunchApp(kPid, Describe(L"https://h/a.json")));
    EXPECT_EQ(log.Count("TryRelaunchApp for process ID 0x00000010 - the app 'https://h/a.json' is not registered "
                        "for relaunching"),
        1);
    // Having nothing to relaunch gives false but is not a failure, so the callback must stay
    // silent.
    EXPECT_FALSE(relauncher.TryRelaunchAllApps(kOtherPid, [](App::ApplicationId) { ADD_FAILURE(); }));
    EXPECT_TRUE(asked.empty());

    // A relaunch consumes the registration, even when it fails.
    asked.clear();
    // The registration of b.json made above went away with the first relauncher, so it is made
    // again here.
    AppRelauncherImpl& failing = Relauncher({L"https://h/b.json"});
    failing.RegisterRelaunchOnAppClose(kPid, Describe(L"https://h/b.json"));
    EXPECT_FALSE(failing.TryRelaunchApp(kPid, Describe(L"https://h/b.json")));
    EXPECT_EQ(asked, std::vector<std::wstring>{L"https://h/b.json"});
    EXPECT_FALSE(failing.IsAppRegistered(kPid, Describe(L"https://h/b.json")));
}

}  // namespace
}  // namespace Runtime
