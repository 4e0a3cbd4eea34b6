#pragma once

// A runtime manager whose answers the test scripts, recording what it was
// asked: exact four-part versions resolve to themselves and channels through
// the table, installs succeed or fail as told (a failure is reported to the
// observer first, as the platform's manager does), and launches answer from
// a queue. Header-only, like AssertRecorder: the test executable links the
// application object through the library under test.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CorvaneApp/CorvaneApp.h"
#include "Runtime/RuntimeManager.h"
#include "Runtime/RuntimeManagerGetter.h"
#include "Runtime/RuntimeManagerGetterImpl.h"
#include "Service/ServiceFactory.h"

namespace TestSupport {

class ScriptedRuntimeManager : public QEL::RuntimeManager {
public:
    // Unreported: a failure the observer is not told of.
    enum class InstallOutcome { Succeed, Fail, Cancel, Unreported };

    Version ResolveVersion(
        const std::wstring& assetsUrl, const std::wstring& runtimeVersion, bool, std::wstring& error, bool) override
    {
        calls.push_back(L"resolve " + runtimeVersion + L" at " + assetsUrl);
        const auto channel = channels.find(runtimeVersion);
        const std::wstring text = channel == channels.end() ? runtimeVersion : channel->second;
        const Version version(text);
        if (!version.IsValid() || version.ToString() != text) {
            error = L"Failed to resolve runtime version " + runtimeVersion;
            return Version();
        }
        return version;
    }
    bool Install(const std::wstring&, const Version& version, std::wstring& error,
        std::shared_ptr<IRuntimeManagerInstallObserver> observer) override
    {
        calls.push_back(L"install " + version.ToString());
        if (installOutcome == InstallOutcome::Succeed) {
            installed.insert(version.ToString());
            return true;
        }
        error = L"Failed to download runtime";
        if (installOutcome != InstallOutcome::Unreported) {
            observer->OnRuntimeInstallComplete(version, false, installOutcome == InstallOutcome::Cancel, {}, error);
        }
        return false;
    }
    bool IsDownloading() override { return false; }
    bool IsInstalling() override { return false; }
    bool IsInstalled(const Version& version) const override { return installed.count(version.ToString()) > 0; }
    bool Launch(const std::shared_ptr<CorvaneApp>& app, std::wstring& error) override
    {
        calls.push_back(L"launch " + app->GetRuntimeVersion().ToString());
        if (onLaunch) {
            onLaunch(app);
        }
        const bool launched = launches.empty() || launches.front();
        if (!launches.empty()) {
            launches.pop_front();
        }
        if (!launched) {
            error = L"Failed to launch runtime";
        }
        return launched;
    }
    std::vector<std::wstring> GetInstalledRuntimes() override { return {}; }
    void CancelInstall() override { }

    // Channel name to the version text it resolves to.
    std::map<std::wstring, std::wstring> channels;
    std::set<std::wstring> installed;
    InstallOutcome installOutcome = InstallOutcome::Succeed;
    // The outcome of each launch in turn; true once it is empty.
    std::deque<bool> launches;
    // Called at each launch, before it answers.
    std::function<void(const std::shared_ptr<CorvaneApp>&)> onLaunch;
    std::vector<std::wstring> calls;
};

// Gives the manager through the "RuntimeManagerGetter" service for its
// lifetime; a null manager gives an empty getter, as before the main object
// has made its own.
class ScopedRuntimeManager {
public:
    explicit ScopedRuntimeManager(std::shared_ptr<QEL::RuntimeManager> manager)
        : m_factory(QEL::RuntimeManagerGetterFactory::GetInstance(),
              [manager] { return std::make_unique<QEL::RuntimeManagerGetterImpl>([manager] { return manager; }); })
    {
    }

private:
    ScopedTestingFactory m_factory;
};

}  // namespace TestSupport
