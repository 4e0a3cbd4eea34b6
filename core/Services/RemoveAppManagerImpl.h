#pragma once

// The removal service: removals wait in a queue and are served one after the
// other, the front one with its confirmation dialog open. A confirmed
// removal deletes the application's files on a thread of its own; every
// other step runs on the logic thread, where the manager was built.
//
// Guarantees:
// - An application the app registry already holds is never queued; a queued
//   one is in the registry as Uninstalling until its entry leaves the queue.
// - Nothing is deleted unless the confirmation answered Yes (with no UI it
//   does at once).
// - Each batch (the removals queued until the queue is empty again) is
//   reported once through UninstallationFinished, when the queue has become
//   empty: with the first failure of the batch (a dialog that could not be
//   shown, a failed removal), else with success.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/CorvaneAppHost.h"
#include "Dialog/DialogTypes.h"
#include "Services/RemoveAppManager.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Threading/ThreadIdChecker.h"

class CorvaneApp;

namespace App {
class AppRegistry;
}

namespace Threading {
class TaskDelegatorImpl;
}

namespace QEL {

struct RemoveAppData {
    RemoveAppData(ApplicationsUninstallController* controller, std::shared_ptr<CorvaneApp> app)
        : controller(controller), app(std::move(app))
    {
    }

    ApplicationsUninstallController* controller;
    std::shared_ptr<CorvaneApp> app;
    bool noUi = false;
};

class RemoveAppManagerImpl : public RemoveAppManager {
public:
    // What the application objects made for removals reach of the program;
    // without it every removal ends at once with an error.
    using MakeAppHostFn = std::function<CorvaneAppHost()>;

    explicit RemoveAppManagerImpl(MakeAppHostFn makeAppHost);

    void StartRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
        ApplicationsUninstallController* controller, bool noUi) override;
    bool IsRemovalInProgress() override;
    void QueueRemoval(const std::wstring& manifestUrl, const Base::CommandLine& commandLine,
        ApplicationsUninstallController* controller, bool noUi) override;
    void ShowRemovalWarning(const std::string& text, bool noUi) override;

private:
    void ShowRemovalDialog(const std::wstring& manifestUrl);
    void RemoveApplicationResponse(util::ValueOrError<Dialog::Result> result);
    bool RemoveApp(const RemoveAppData& removeAppData) const;
    void OnRemoveApp(const RemoveAppData& removeAppData, Dialog::Contents contents, bool removed);
    void AfterRemovalDialog(const std::wstring& manifestUrl, util::ValueOrError<Dialog::Result> result);
    void RemoveApplicationIfNeeded(const RemoveAppData& removeAppData);
    // The first failure of the batch is the one reported.
    void KeepFailure(const std::string& error);

    std::deque<RemoveAppData> removals_queue_;
    App::AppRegistry* app_registry_;
    Threading::ThreadIdChecker thread_id_checker_;
    Threading::TaskDelegatorImpl* delegator_;
    MakeAppHostFn make_app_host_;
    std::optional<std::string> batch_failure_;
};

}  // namespace QEL
