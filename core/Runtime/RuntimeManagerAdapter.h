#pragma once

// Installs runtime versions for callers that wait with a completion function.
// Each request is completed exactly once, as a task on the logic thread:
// with success when the runtime manager's Install answers true, with failure
// when the manager reports the failed install to this observer. Every
// request waiting for a version gets the same outcome, in request order.
// Always owned through std::shared_ptr; every operation runs on the logic
// thread. Completions still pending when it goes are dropped.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Runtime/IRuntimeManagerInstallObserver.h"
#include "Runtime/RuntimeManager.h"
#include "Utils/Application/Version.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/value_or_error.h"
#include "Utils/Threading/LogicThreadChecker.h"

class MessageHandler;

namespace QEL {

class RuntimeManagerAdapter : public IRuntimeManagerInstallObserver,
                              public std::enable_shared_from_this<RuntimeManagerAdapter> {
public:
    struct InstallRuntimeSuccessData {
        // The folder of the installed runtime.
        Base::FilePath path;
        Version version;
    };
    struct InstallRuntimeFailedData {
        std::wstring errorMessage;
        bool userDidCancel = false;
    };
    using InstallRuntimeResult = util::ValueOrErrorClass<InstallRuntimeSuccessData, InstallRuntimeFailedData>;
    using CompletionFunction = std::function<void(InstallRuntimeResult)>;

    // Both are required (a missing one is reported as an assertion); the
    // task queue runs the completions.
    RuntimeManagerAdapter(std::shared_ptr<RuntimeManager> runtimeManager, MessageHandler* taskQueue);

    void Init();
    void InstallRuntime(const std::wstring& assetsUrl, const Version& version, CompletionFunction completion);

    // IRuntimeManagerInstallObserver.
    StatusCode OnRuntimeInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeInstallComplete(const Version& version, bool success, bool userDidCancel, Base::FilePath path,
        const std::wstring& errorMessage) override;
    StatusCode OnRuntimeAssetsInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeAssetsInstallComplete(bool success, bool userDidCancel, const std::wstring& errorMessage) override;
    void OnInstallStageChanged(int stage, const std::wstring& text) override;

private:
    void CompleteCallbacks(const Version& version, const InstallRuntimeResult& result);

    std::shared_ptr<RuntimeManager> m_runtimeManager;
    MessageHandler* m_taskQueue;
    std::map<Version, std::deque<CompletionFunction>> m_callbackMap;
    // Bound to the logic thread, which makes it; the public methods that read
    // or change state check it.
    [[no_unique_address]] Threading::LogicThreadChecker m_logicThread;
};

}  // namespace QEL
