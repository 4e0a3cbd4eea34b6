#pragma once

// The delegate of the "application" topic: a runtime's requests about the
// applications it runs, compared with the action table in a fixed order and
// acknowledged by each action's rule (always, on error only, on success
// only, never). "launch-app" runs on the worker thread and answers from
// there through the logic thread; everything else runs at once on the logic
// thread. An action the table does not hold is acknowledged with the
// invalid-action text.
//
// It is also an install observer of the runtime manager, but never has a
// runtime download of its own: its progress and completion only log that
// none is in progress.

#include <cstdint>
#include <memory>
#include <string>

#include "App/AppTypes.h"
#include "MessageBus/TopicNames.h"
#include "MessageBus/Topics/ExternalTopicDelegate.h"
#include "Runtime/IRuntimeManagerInstallObserver.h"
#include "Utils/Base/value_or_error.h"

class CorvaneApp;

class ApplicationTopicDelegate : public ExternalTopicDelegate, public IRuntimeManagerInstallObserver {
public:
    static constexpr const wchar_t* kTopicName = MessageBus::Topics::kApplication;

    ApplicationTopicDelegate();
    ~ApplicationTopicDelegate() override;

    // Checks the request, creates the application and queues it with the
    // origin; the answer's payload {"manifest": the application's manifest}
    // or the error text (UTF-8). Reads nothing of the delegate; any thread.
    static util::ValueOrError<Base::QelValue::Dict> LaunchApp(const IncomingTopicPayload& payload,
        const Base::QelValue::Dict& dict, bool launchedByLaunchApps, App::LoadOrigin origin);
    // The "runtime-download-error" message, broadcast.
    static void SendDownloadRuntimeError(const std::wstring& error, const std::wstring& downloadId,
        const EndpointId& receiver, const std::wstring& messageId);
    // Asks the runtime of the loaded application with this manifest URL to
    // close it ("close-app"); true only when the runtime confirmed the
    // message. False, with its line, when the application is not loaded, has
    // no uuid or its runtime's endpoint is unknown, or the send failed. Reads
    // nothing of the delegate. Logic thread.
    bool SendCloseApp(const std::wstring& sourceUrl);

    // IRuntimeManagerInstallObserver.
    StatusCode OnRuntimeInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeInstallComplete(const Version& version, bool success, bool userDidCancel, Base::FilePath path,
        const std::wstring& errorMessage) override;
    StatusCode OnRuntimeAssetsInstallProgress(std::int64_t downloaded, std::int64_t total) override;
    void OnRuntimeAssetsInstallComplete(bool success, bool userDidCancel, const std::wstring& errorMessage) override;
    void OnInstallStageChanged(int stage, const std::wstring& text) override;

protected:
    void ProcessAction(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict) override;

private:
    // Each answers with an error text, empty for success.
    std::wstring RelaunchOnClose(const IncomingTopicPayload& payload);
    std::wstring RespondToGetShortcutState(const IncomingTopicPayload& payload);
    std::wstring RespondToSetShortcutState(const IncomingTopicPayload& payload);
    std::wstring LaunchApps(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);
    std::wstring RespondToDownloadRuntime(const IncomingTopicPayload& payload);
    // Queries, each answered with a reply message of its own.
    std::wstring RespondToLaunchedFromRequest(const IncomingTopicPayload& payload);
    std::wstring RespondToGetDesktopOwnerConfigurationForApp(
        const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);
    std::wstring RespondToGetServiceSettings(const IncomingTopicPayload& payload);
    // Application logs.
    std::wstring RespondToApplicationLog(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);
    std::wstring RespondToApplicationLogSend(const IncomingTopicPayload& payload);
    std::wstring RespondToApplicationLogUsername(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);

    // The runtime's answers to "close-app"; only logged.
    void HandleCloseAppRequested(const IncomingTopicPayload& payload);
    void HandleCloseAppError(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);

    // The loaded application of the manifest URL, or none.
    static std::shared_ptr<CorvaneApp> FindLoadedApp(const std::wstring& sourceUrl);

    // Posts the "launch-app" request to the worker thread.
    void DeferLaunchApp(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict);
    // The reply message {"errorMessage": text} on the action, broadcast;
    // answers the text.
    std::wstring SendErrorMessage(
        const IncomingTopicPayload& payload, const std::wstring& action, const std::wstring& text);
};
