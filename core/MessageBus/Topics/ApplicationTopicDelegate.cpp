/*
 * Dispatches each message of the application topic to a handler by its action string, then turns
 * the outcome into an acknowledgement and a log line. ProcessAction is the entry: it logs the
 * payload with hidden parts masked, walks a chain of comparisons and ends with an error text,
 * empty for success, plus a rule that ShouldAcknowledge weighs against that text. Launching a
 * single application is split off: DeferLaunchApp hands it to the worker thread, and
 * AnswerLaunchApp replies later from the main thread, after ProcessAction has returned. Shortcut
 * and download requests get fixed refusals, and the install callbacks keep no state.
 */
#include "MessageBus/Topics/ApplicationTopicDelegate.h"

#include "App/AppUniqueLogIdProvider.h"
#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "MessageBus/ToQelMessage.h"
#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/WorkerThread.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Threading/ThreadedTaskDelegator.h"

namespace {

// The actions, in the order they are compared.
constexpr const wchar_t* kRelaunchOnClose = L"relaunch-on-close";
constexpr const wchar_t* kHideSplashscreen = L"hide-splashscreen";
constexpr const wchar_t* kGetShortcutState = L"get-shortcut-state";
constexpr const wchar_t* kSetShortcutState = L"set-shortcut-state";
constexpr const wchar_t* kSetShortcutQueryArgs = L"set-shortcut-query-args";
constexpr const wchar_t* kLaunchApp = L"launch-app";
constexpr const wchar_t* kLaunchApps = L"launch-apps";
constexpr const wchar_t* kLaunchedFrom = L"launched-from";
constexpr const wchar_t* kGetDesktopOwnerSettings = L"get-desktop-owner-settings";
constexpr const wchar_t* kGetServiceSettings = L"get-service-settings";
constexpr const wchar_t* kRuntimeDownload = L"runtime-download";
constexpr const wchar_t* kApplicationLog = L"application-log";
constexpr const wchar_t* kApplicationLogSend = L"application-log-send";
constexpr const wchar_t* kApplicationLogUsername = L"application-log-username";
constexpr const wchar_t* kCloseAppRequested = L"close-app-requested";
constexpr const wchar_t* kCloseAppError = L"close-app-error";
constexpr const wchar_t* kTrayAdded = L"tray-added";

// Only ever sent, as the reply to a refused download; ProcessAction does not accept it as an
// incoming action.
constexpr const wchar_t* kRuntimeDownloadError = L"runtime-download-error";

// Which results of an action are acknowledged.
enum class Acknowledge { Always, OnErrorOnly, OnSuccessOnly, Never };

// Decides from the rule and from whether the error text is empty. With OnErrorOnly, an empty
// result gives false, so a query that already sent its reply stays without an acknowledgement,
// while a text such as "Failed" gives true.
bool ShouldAcknowledge(Acknowledge rule, const std::wstring& result)
{
    switch (rule) {
    case Acknowledge::Always:
        return true;
    case Acknowledge::OnErrorOnly:
        return !result.empty();
    case Acknowledge::OnSuccessOnly:
        return result.empty();
    case Acknowledge::Never:
        return false;
    }
    // Reached only by a value outside the enumerators; without it the function could end without
    // returning a value.
    return false;
}

// The payload as the log shows it: the inner payload of hidden actions
// replaced.
Base::QelValue::Dict LoggedPayload(const std::wstring& action, const Base::QelValue::Dict& dict)
{
    // Works on a copy, because the handlers still need the real payload after the log line is
    // written.
    Base::QelValue::Dict logged = dict;
    for (const std::wstring_view hidden : MessageBus::kPayloadHiddenActions) {
        // The key must already exist, so a message without an inner payload is logged as it came
        // and does not seem to carry one.
        if (action == hidden && logged.Find(L"payload")) {
            logged.Set(L"payload", MessageBus::kPayloadHiddenText);
        }
    }
    return logged;
}

// The answer to a launch-app request: the manifest, or the error as a failed
// acknowledgement.
void AnswerLaunchApp(const std::wstring& topic, const ExternalTopicDelegate::IncomingTopicPayload& payload,
    const util::ValueOrError<Base::QelValue::Dict>& launched)
{
    // Both branches pass on the request's messageId, which lets the sender match the late answer
    // to its request. The error arrives as UTF-8 and is widened for the acknowledgement.
    if (launched.has_error()) {
        TopicDelegate::SendAckUpdate(topic, payload.sender, payload.messageId, UTF8ToWide(launched.get_error()));
    } else {
        TopicDelegate::SendTopicMessage(
            topic, kLaunchApp, launched.get_value(), payload.sender, false, payload.messageId);
    }
}

}  // namespace

ApplicationTopicDelegate::ApplicationTopicDelegate() : ExternalTopicDelegate(kTopicName) { }

ApplicationTopicDelegate::~ApplicationTopicDelegate() = default;

// Every branch reports through result and rule instead of acknowledging by itself, so the sending
// and the error log stay in one place at the end. A new action needs a branch here and a rule that
// fits how its handler answers; forgetting the rule means Always.
void ApplicationTopicDelegate::ProcessAction(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    const std::wstring logPrefix = GetAppLogPrefix(payload.sourceUrl);
    QEL_LOG(INFO, "VERBOSE") << logPrefix << "Incoming application-topic message from: " << payload.sender
                             << "; messageId: " << payload.messageId
                             << "; payload: " << Base::WriteJson(LoggedPayload(payload.action, dict));

    const std::wstring& action = payload.action;
    std::wstring result;
    Acknowledge rule = Acknowledge::Always;
    // The comparisons match whole strings, so "launch-app" does not catch "launch-apps", nor
    // "application-log" its longer relatives.
    if (action == kRelaunchOnClose) {
        result = RelaunchOnClose(payload);
    } else if (action == kHideSplashscreen) {
        // A fixed non-empty text under the Always rule, so the sender gets a failed
        // acknowledgement each time.
        result = L"HideSplashScreen: no macOS support";
    } else if (action == kGetShortcutState) {
        result = RespondToGetShortcutState(payload);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kSetShortcutState) {
        result = RespondToSetShortcutState(payload);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kSetShortcutQueryArgs) {
        result = L"RespondToSetShortcutQueryArgs: no macOS support";
    } else if (action == kLaunchApp) {
        DeferLaunchApp(payload, dict);
        // The outcome is not known yet at this point; an acknowledgement now would report success
        // before the launch has even been tried.
        rule = Acknowledge::Never;
    } else if (action == kLaunchApps) {
        result = LaunchApps(payload, dict);
    } else if (action == kLaunchedFrom) {
        result = RespondToLaunchedFromRequest(payload);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kGetDesktopOwnerSettings) {
        result = RespondToGetDesktopOwnerConfigurationForApp(payload, dict);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kGetServiceSettings) {
        result = RespondToGetServiceSettings(payload);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kRuntimeDownload) {
        result = RespondToDownloadRuntime(payload);
        // The handler has already sent its own error message and returns a non-empty text, so this
        // rule keeps a second failure answer from going out.
        rule = Acknowledge::OnSuccessOnly;
    } else if (action == kApplicationLog) {
        result = RespondToApplicationLog(payload, dict);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kApplicationLogSend) {
        result = RespondToApplicationLogSend(payload);
        rule = Acknowledge::OnErrorOnly;
    } else if (action == kApplicationLogUsername) {
        result = RespondToApplicationLogUsername(payload, dict);
    } else if (action == kCloseAppRequested) {
        HandleCloseAppRequested(payload);
        rule = Acknowledge::Never;
    } else if (action == kCloseAppError) {
        HandleCloseAppError(payload, dict);
        rule = Acknowledge::Never;
    } else if (action != kTrayAdded) {
        // "tray-added" skips this branch and keeps the empty result and the Always rule, so it is
        // acknowledged as a success without any work.
        result = InvalidActionText(action);
    }

    if (ShouldAcknowledge(rule, result)) {
        SendAckUpdate(GetTopicName(), payload.sender, payload.messageId, result);
    }
    // Independent of the rule: a refused download is logged here although it is not acknowledged.
    if (!result.empty()) {
        QEL_LOG(ERROR, "VERBOSE") << logPrefix << "Unable to process " << GetTopicName()
                                  << " topic message, Error: " << result;
    }
}

// Answers null both when the host has no applications controller and when the controller does not
// find the URL, so callers need a single check.
std::shared_ptr<CorvaneApp> ApplicationTopicDelegate::FindLoadedApp(const std::wstring& sourceUrl)
{
    ApplicationsController* applications = TopicHost::Current().applications;
    return applications ? applications->GetApp(sourceUrl) : nullptr;
}

// Registers a relaunch for the moment the requesting process closes. An empty result means only
// that the registration was made, not that the application has restarted.
std::wstring ApplicationTopicDelegate::RelaunchOnClose(const IncomingTopicPayload& payload)
{
    QEL_LOG(INFO, "GENERAL") << "Runtime: \"" << payload.runtimeVersion.ToString() << "\" requested reload of "
                             << payload.sourceUrl << " on app close.";
    ApplicationsController* applications = TopicHost::Current().applications;
    const std::shared_ptr<CorvaneApp> app = applications ? applications->GetApp(payload.sourceUrl) : nullptr;
    if (!app) {
        return L"Failed to retrieve app with url " + payload.sourceUrl + L" unable to schedule app reload.";
    }
    // The request must come from the runtime version the loaded application uses. If the
    // application reports 2.1 and the message 2.0, nothing is registered and the text names both
    // versions.
    const Version appVersion = app->GetRuntimeVersion();
    if (appVersion != payload.runtimeVersion) {
        return L"The app with url " + payload.sourceUrl + L" was launched for " + appVersion.ToString() +
            L" Runtime version where restart is scheduled for " + payload.runtimeVersion.ToString() +
            L" Runtime version";
    }
    // The registration is tied to the process id in the message, paired with the description of
    // the application to start again.
    Runtime::AppRelauncherFactory::GetForContext()->RegisterRelaunchOnAppClose(
        util::SerializableProcessId(payload.processId), app->GetAppDescription());
    return std::wstring();
}

std::wstring ApplicationTopicDelegate::RespondToGetShortcutState(const IncomingTopicPayload& payload)
{
    return SendErrorMessage(payload, kGetShortcutState, L"RespondToGetShortcutState: disabled on macOS for now");
}

std::wstring ApplicationTopicDelegate::RespondToSetShortcutState(const IncomingTopicPayload& payload)
{
    return SendErrorMessage(payload, kSetShortcutState, L"RespondToSetShortcutState: disabled on macOS for now");
}

// Sends the text as a reply on the same action and hands it back, so a caller can return it
// directly as its error. Under the OnErrorOnly rule the sender then receives both this reply and a
// failed acknowledgement.
std::wstring ApplicationTopicDelegate::SendErrorMessage(
    const IncomingTopicPayload& payload, const std::wstring& action, const std::wstring& text)
{
    SendTopicMessage(GetTopicName(), action, Base::QelValue::Dict().Set(L"errorMessage", text), payload.sender, true,
        payload.messageId);
    return text;
}

void ApplicationTopicDelegate::DeferLaunchApp(const IncomingTopicPayload& payload, const Base::QelValue::Dict& dict)
{
    WorkerThread* worker = TopicHost::Current().workerThread;
    if (!worker) {
        Log::NotAvailable("WorkerThread");
        return;
    }
    // Copied to a local because the task must not reach back into the delegate: it runs after this
    // method has returned and does not capture this.
    const std::wstring topic = GetTopicName();
    // Topic, payload and dict are captured by value, since the references passed in belong to the
    // caller and may be gone when the worker gets to the task.
    worker->PostTask(
        Task{L"Message " + payload.messageId, [topic, payload, dict] {
                 // The launch runs on the worker, but its result is moved into a second task so
                 // that the answer is sent from the main thread.
                 auto launched = LaunchApp(payload, dict, false, App::LoadOrigin::LaunchAppApiCall);
                 Threading::ThreadedTaskDelegator::GetInstance()->PostTaskToMainThread(
                     [topic, payload, launched = std::move(launched)] { AnswerLaunchApp(topic, payload, launched); });
             }});
}

// Sends the refusal with an empty download id, as no download was started, and returns the same
// text so that ProcessAction logs it.
std::wstring ApplicationTopicDelegate::RespondToDownloadRuntime(const IncomingTopicPayload& payload)
{
    const std::wstring error = L"RespondToDownloadRuntime: no macOS support";
    SendDownloadRuntimeError(error, std::wstring(), payload.sender, payload.messageId);
    return error;
}

// Static, so it takes the topic from kTopicName instead of asking an instance, and the receiver
// and message id must come from the caller.
void ApplicationTopicDelegate::SendDownloadRuntimeError(const std::wstring& error, const std::wstring& downloadId,
    const EndpointId& receiver, const std::wstring& messageId)
{
    QEL_LOG(ERROR, "VERBOSE") << "Runtime download error: " << error << "; downloadId: " << downloadId
                              << "; strMessageId: " << messageId;
    SendTopicMessage(kTopicName, kRuntimeDownloadError,
        Base::QelValue::Dict().Set(L"error", error).Set(L"downloadId", downloadId), receiver, true, messageId);
}

// Answers DownloadError because this delegate starts no download that such progress could belong
// to.
StatusCode ApplicationTopicDelegate::OnRuntimeInstallProgress(std::int64_t, std::int64_t)
{
    QEL_LOG(ERROR, "GENERAL") << "OnRuntimeInstallProgress - No download in progress";
    return StatusCode::DownloadError;
}

void ApplicationTopicDelegate::OnRuntimeInstallComplete(const Version&, bool, bool, Base::FilePath, const std::wstring&)
{
    QEL_LOG(ERROR, "GENERAL") << "OnRuntimeInstallComplete - No download in progress";
}

// Unlike runtime progress, asset progress is accepted silently with Success, and the two callbacks
// below ignore their events.
StatusCode ApplicationTopicDelegate::OnRuntimeAssetsInstallProgress(std::int64_t, std::int64_t)
{
    return StatusCode::Success;
}

void ApplicationTopicDelegate::OnRuntimeAssetsInstallComplete(bool, bool, const std::wstring&) { }

void ApplicationTopicDelegate::OnInstallStageChanged(int, const std::wstring&) { }
