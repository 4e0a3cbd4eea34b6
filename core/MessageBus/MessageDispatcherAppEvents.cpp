/*
 * Applies one runtime event about one application to the program's shared state. The payload is
 * checked against one stencil before anything is touched, then the "type" text picks a branch that
 * works by application id, so most changes are made even when no loaded application object is
 * found. "started" hands its "data" on to be kept by the application, and "load-error" may send a
 * reply. A second look at the type, after the registry changes, writes the closing log lines. The
 * registries, the relauncher and the message sender are fetched anew for each event from their
 * factories or from the current topic host.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "App/AppManifest.h"
#include "App/AppRegistry.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Bus/MessageHandler.h"
#include "Bus/TopicHost.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Interfaces/ApplicationsController.h"
#include "MessageBus/FromQelMessage.h"
#include "MessageBus/IMessageSender.h"
#include "MessageBus/MessageDispatcher.h"
#include "MessageBus/QelMessagePayload.h"
#include "MessageBus/TopicNames.h"
#include "Runtime/AppRelauncherFactory.h"
#include "Runtime/RuntimeProcessRegistry.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/SerializableHandle.h"
#include "Utils/Base/ValueStencil.h"
#include "Utils/Log/QelLog.h"

namespace {

// The log category of the four "closed" warnings; the unit test matches their text with this
// category in front.
constexpr const char* kClosedCategory = "RUNTIME_MONITOR_MESSAGE_DISPATCHER";

// The shape of an application event; "data" belongs to "started" alone.
Base::ValueDictStencil AppEventStencil(const Base::QelValue::Dict& payload)
{
    using Options = Base::ValueDictStencil::Options;
    // Required means present, not filled: an empty "sourceUrl" passes, so code that uses the id
    // must cope with an empty text.
    const Options required = Options().MustExist();
    // A null counts as missing, but a value of the wrong type still fails the whole event: a
    // "processId" sent as the text "4711" changes no state at all.
    const Options optional = Options().MayBeMissing().CanBeNull();
    // The nested stencil makes a wrong type inside "details" fail the event as well, so an
    // "errorMessage" of 5 is rejected here and does not become "Unknown error".
    Base::ValueDictStencil details;
    details.RequireString(L"errorMessage", optional);
    Base::ValueDictStencil stencil;
    stencil.RequireString(L"sourceUrl", required)
        .RequireString(L"type", required)
        .RequireString(L"runtimeVersion", required)
        .RequireInt(L"processId", optional)
        .RequireBool(L"isClosing", optional)
        .RequireBool(L"willSendRespondingEvent", optional)
        .RequireBool(L"hideSplashScreenSupported", optional)
        .RequireDict(L"details", optional, details)
        .For(payload);
    return stencil;
}

// Gives no id when "processId" is missing or null, which the branches below treat as "the runtime
// did not say".
std::optional<util::SerializableProcessId> ProcessIdOf(const Base::QelValue::Dict& payload)
{
    const std::optional<int> pid = payload.FindInt(L"processId");
    // Tests whether there is a number, not its value, so 0 would be passed on as an id.
    return pid ? std::optional<util::SerializableProcessId>(*pid) : std::nullopt;
}

// The error text of a "load-error": "details"."errorMessage" when it is a
// text.
std::wstring LoadErrorText(const Base::QelValue::Dict& payload)
{
    // The pointers look into the payload and the text is copied on return. Missing "details" or a
    // missing message give "Unknown error"; an empty message is kept as it is.
    const Base::QelValue::Dict* details = payload.FindDict(L"details");
    const std::wstring* message = details ? details->FindString(L"errorMessage") : nullptr;
    return message ? *message : L"Unknown error";
}

}  // namespace

void MessageDispatcher::HandleAppEvent(
    const Base::QelValue::Dict& payload, const EndpointId& sender, std::optional<MessageBus::MessageId> messageId)
{
    // Only the "started" branch uses this registry, and it tests the pointer again before doing
    // so.
    MessageBus::EndpointIdRegistry* endpointRegistry =
        m_messageHandler ? m_messageHandler->GetEndpointIdRegistry() : nullptr;
    QEL_ASSERT(endpointRegistry);
    const Base::ValueDictStencil stencil = AppEventStencil(payload);
    // Must stay ahead of the registry calls, so that a malformed event leaves the application's
    // record as it was.
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << "Validation failed: " << valid.get_error();
        return;
    }
    const App::ApplicationId id = stencil.GetString(L"sourceUrl");
    const std::wstring type = stencil.GetString(L"type");
    const std::wstring prefix = GetAppLogPrefix(id);
    App::AppRegistry* registry = App::AppRegistryFactory::GetForContext();
    ApplicationsController* applications = TopicHost::Current().applications;
    // May be null for an application that is not loaded. The registry calls below need the id
    // alone and still run; steps that ask the application itself must test this first.
    const std::shared_ptr<CorvaneApp> app = applications ? applications->GetApp(id) : nullptr;
    const std::optional<util::SerializableProcessId> pid = ProcessIdOf(payload);

    // Types are compared exactly, so "Ready" ends as an unknown event. The empty "run-requested"
    // branch keeps that type out of the unknown-event warning; it is looked at again after the
    // chain.
    if (type == L"ready") {
        registry->SetApplicationState(id, App::ApplicationState::Ready);
        // Without a process id, the one already tracked is left alone.
        if (pid) {
            registry->SetProcessId(id, *pid);
        }
    } else if (type == L"run-requested") {
    } else if (type == L"started") {
        registry->SetApplicationState(id, App::ApplicationState::Started);
        // Without a sender there is no endpoint to register, but the state is already Started and
        // the steps after this one still run.
        if (sender.Get().empty()) {
            QEL_LOG(WARNING, "MESSAGE_DISPATCHER") << "Unexpected invalid senderId";
        } else if (!id.empty() && endpointRegistry) {
            // An earlier endpoint is reported and unset before the new one is set. The two are not
            // compared, so a repeated "started" from the same sender also logs the warning.
            if (const std::optional<EndpointId> registered = endpointRegistry->Get(id)) {
                QEL_LOG(WARNING, "GENERAL") << prefix << "Application '" << id
                                            << "' already registered with QEL endpoint ID '" << *registered << "'";
                endpointRegistry->Unset(id);
            }
            endpointRegistry->Set(id, sender);
        }
        // Returns no result: details that fail their check do not hold back the relaunch
        // registration below.
        HandleStartedEvent(payload, app);
        // The registration is keyed by the process id, so it needs one. This branch does not store
        // the id in the app registry; "ready" and "closed" do that.
        if (app && app->IsService() && app->ShouldRelaunchOnClose() && pid) {
            Runtime::AppRelauncherFactory::GetForContext()->RegisterRelaunchOnAppClose(*pid, app->GetAppDescription());
        }
    } else if (type == L"closed") {
        // Three answers matter here: true, false, and not said (missing or null). False still
        // counts as enough data in the test of pid and isClosing below.
        const std::optional<bool> isClosing = payload.FindBool(L"isClosing");
        if (!app) {
            QEL_LOG(WARNING, kClosedCategory)
                << prefix << "Received application-event/closed for unknown application '" << id << "'";
        } else if (pid && isClosing) {
            const std::optional<util::SerializableProcessId> tracked = registry->GetProcessId(id);
            if (!tracked) {
                QEL_LOG(WARNING, kClosedCategory) << prefix << "Received application-event/closed for application '"
                                                  << id << "'; runtime PID is not tracked for this app";
                // The process id is recorded for an application that had none; the state of the
                // process is not changed on this path, whatever "isClosing" says.
                registry->SetProcessId(id, *pid);
            } else {
                // A differing id is only logged. With 6699 tracked and 4711 in the event, the
                // registry keeps 6699.
                if (*tracked != *pid) {
                    QEL_LOG(WARNING, kClosedCategory)
                        << prefix << "Received application-event/closed for application '" << id << "'; for PID "
                        << pid->ToHexString() << " but PID tracked for this app is " << tracked->ToHexString();
                }
                // The id marked as stopping is the one from the event, not the tracked one.
                if (*isClosing) {
                    Runtime::RuntimeProcessRegistryFactory::GetForContext()->NotifyProcessStateChanged(
                        *pid, Process::ProcessState::Stopping);
                }
            }
        } else {
            QEL_LOG(WARNING, kClosedCategory) << prefix << "Received application-event/closed for application '" << id
                                              << "'; event has not enough data to support app relaunch";
            // The registration is found by the application's description, so it can be dropped
            // even when the event names no process.
            Runtime::AppRelauncherFactory::GetForContext()->UnregisterRelaunchOnAppClose(app->GetAppDescription());
        }
        // Reached from each path above, also for an application that is not loaded.
        registry->SetApplicationState(id, App::ApplicationState::Closed);
    } else if (type == L"crashed") {
        // Takes the record out of the registry; the application object fetched above is held
        // separately and is still used after the chain.
        registry->RemoveApplicationWithError(id, App::FailureReason::Crashed, "Core reported application crash");
    } else if (type == L"error") {
        registry->RemoveApplicationWithError(id, App::FailureReason::Error, "Core reported application error");
    } else if (type == L"not-responding") {
        // The flag is lowered only when the runtime promises a "responding" event, because that
        // event is what raises it again.
        if (payload.FindBool(L"willSendRespondingEvent").value_or(false)) {
            registry->SetAppRespondingState(id, false);
        }
    } else if (type == L"responding") {
        registry->SetAppRespondingState(id, true);
    } else if (type == L"load-error") {
        registry->RemoveApplicationWithError(
            id, App::FailureReason::CoreLoadError, L"Load error: " + LoadErrorText(payload));
        // The reply repeats the id of the message, so an event that came without one gets no
        // answer.
        if (messageId) {
            AnswerLoadError(sender, *messageId, app);
        }
    } else if (type == L"out-of-memory") {
        registry->RemoveApplicationWithError(id, App::FailureReason::OutOfMemory, "Core reported application OOM");
    } else {
        QEL_LOG(WARNING, "MESSAGE_DISPATCHER") << prefix << "Unknown application event: " << type;
    }

    if (type == L"ready" || type == L"run-requested") {
        if (!app) {
            QEL_LOG(ERROR, "GENERAL") << prefix
                                      << "Failed to retrieve the loaded app instance so we are unable to determine "
                                         "if we need to hide its splash screen on ready.";
        }
    } else if (type == L"error" || type == L"not-responding" || type == L"out-of-memory" || type == L"crashed") {
        QEL_LOG(WARNING, "MESSAGE_BUS") << prefix << "Core reported " << (app ? "" : "[unknown] ") << "app '" << id
                                        << "' state as '" << type << "'";
        // Comes after the warning about the crash, so that the line is written before the
        // application's logger is taken off.
        if (type == L"crashed" && app) {
            app->UnregisterAppLogger(L"crashed");
        }
    }
}

// Keeps the "data" of a "started" event on the application; when the application is unknown or the
// data fails its check, earlier details stay as they were.
void MessageDispatcher::HandleStartedEvent(const Base::QelValue::Dict& payload, std::shared_ptr<CorvaneApp> app)
{
    if (!app) {
        QEL_LOG(WARNING, "MESSAGE_DISPATCHER") << "Got 'started' event for non existing application";
        return;
    }
    // "data" is not part of the stencil every event passes, so it gets its own check here.
    const Base::ValueDictStencil stencil = MessageBus::QelMessagePayload::GetStartedEventStencil(payload);
    if (const util::VoidOrError valid = stencil.Validate(); valid.has_error()) {
        QEL_LOG(ERROR, "VERBOSE") << GetAppLogPrefix(app->GetAppConfigUrl())
                                  << "Validation failed: " << valid.get_error();
        return;
    }
    // The dereference relies on the check above having refused a payload without a "data" object.
    app->ParseStartedEvent(*payload.FindDict(L"data"));
}

void MessageDispatcher::AnswerLoadError(
    const EndpointId& sender, const MessageBus::MessageId& messageId, const std::shared_ptr<CorvaneApp>& app) const
{
    MessageBus::IMessageSender* messageSender = TopicHost::Current().messageSender;
    if (!messageSender) {
        return;
    }
    // Stays false for an application that is not loaded, which is answered all the same.
    bool dismissErrorDialogs = false;
    if (app) {
        const std::shared_ptr<IAppConfig> config = app->GetAppConfig();
        const std::unique_ptr<App::AppManifest> manifest = config ? config->GetAppManifest() : nullptr;
        // Either reason is enough: the application was loaded with that origin, or its own
        // manifest lists at least one fallback. A missing config or manifest counts as no
        // fallbacks.
        dismissErrorDialogs = app->IsLoadOriginEqualTo(App::LoadOrigin::FallbackResolverManifestAssesment) ||
            (manifest && !manifest->GetFallbackManifestURLs().empty());
    }
    MessageBus::QelMessagePayload reply;
    reply.SetAction(L"load-error-response");
    reply.SetBool(L"dismissErrorDialogs", dismissErrorDialogs);
    // Reuses the id and topic of the event, addressed directly, so that the runtime can match the
    // reply to what it sent.
    const util::ValueOrError<MessageBus::FromQelMessage> message_or_error = MessageBus::FromQelMessage::Create(
        messageId, MessageBus::Topics::kApplicationEvent, MessageBus::FromQelMessage::Addressing::Direct, reply);
    // The return is needed besides the assertion, since the value must not be read from a result
    // that holds an error.
    if (message_or_error.has_error()) {
        QEL_ASSERT(!message_or_error.has_error());
        return;
    }
    messageSender->Send(sender, message_or_error.get_value(), nullptr);
}
