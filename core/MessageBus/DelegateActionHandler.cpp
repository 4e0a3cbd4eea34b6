/*
 * Turns a handed-over command line into a queued application or a removal, and a failure into log
 * lines, an optional report and a request to end. Messages come from the router's callback or from
 * the in-memory storage, and both paths meet in HandleDelegateActionMessage, which posts one
 * worker task per message. The steps run by that task are static and take their collaborators as
 * arguments, so the task works on copied pointers and functions and not on the handler. Their
 * false result travels back to the task, which then decides whether to ask for an exit. A shared
 * counter, raised before the post and lowered before that request, links the two threads.
 */
#include "MessageBus/DelegateActionHandler.h"

#include <optional>
#include <utility>

#include "Analytics/ScopedAnalyticsEvent.h"
#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Delegation/DelegationCommandLine.h"
#include "Delegation/DelegationMessage.h"
#include "Delegation/DelegationMessageStorageFactory.h"
#include "Interfaces/ApplicationsController.h"
#include "MessageBus/MessageRouter.h"
#include "MessageBus/TopicNames.h"
#include "Models/IQELCache.h"
#include "Runtime/WorkerThread.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace MessageBus {

namespace {

constexpr const wchar_t* kFailedLoading = L"Failed loading";
constexpr const wchar_t* kStartError = L"An error occurred when attempting to start the application.";

// Counts one message as in progress until Finish, or until it goes.
class InProgress {
public:
    // The count rises on construction. HandleDelegateActionMessage constructs it while building
    // the task, before the post, so a message that still waits behind other work is already
    // counted.
    explicit InProgress(std::shared_ptr<std::atomic<int>> count) : m_count(std::move(count)) { ++*m_count; }
    // Covers a task that is destroyed without having run: its message leaves the count all the
    // same.
    ~InProgress() { Finish(); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

    // Dropping the pointer makes a second call do nothing. The task calls Finish and the
    // destructor calls it again, yet a count of 1 goes to 0 and not to -1.
    void Finish()
    {
        if (m_count) {
            --*m_count;
            m_count.reset();
        }
    }

private:
    // Null once finished. Shared ownership keeps the counter alive for tasks that outlast the
    // handler.
    std::shared_ptr<std::atomic<int>> m_count;
};

}  // namespace

DelegateActionHandler::DelegateActionHandler(MessageRouter* messageRouter,
    ApplicationsController* applicationsController, AnalyticsManagerInterface* analyticsManager,
    QEL::Models::IQELCache* qelCache, WorkerThreadGetter workerThreadGetter, HasUIGetter hasUIGetter,
    MaybeExitFunction maybeExitFunction)
    : m_messageRouter(messageRouter),
      m_applicationsController(applicationsController),
      m_analyticsManager(analyticsManager),
      m_qelCache(qelCache),
      m_workerThreadGetter(std::move(workerThreadGetter)),
      m_hasUIGetter(std::move(hasUIGetter)),
      m_maybeExitFunction(std::move(maybeExitFunction))
{
    QEL_ASSERT(m_messageRouter);
    QEL_ASSERT(m_applicationsController);
    QEL_ASSERT(m_analyticsManager);
    QEL_ASSERT(m_qelCache);
    QEL_ASSERT(m_workerThreadGetter);
    QEL_ASSERT(m_hasUIGetter);
    QEL_ASSERT(m_maybeExitFunction);
    if (m_messageRouter) {
        // The callback captures this, so the route must not outlive the handler. A routed message
        // comes alone, hence false for moreToFollow: its failure may end the program.
        m_messageRouter->AddRouteByMessageTopic(Topics::kDelegateAction,
            [this](ToQelMessage message) { HandleDelegateActionMessage(std::move(message), false); });
    }
}

DelegateActionHandler::~DelegateActionHandler()
{
    // The same null test as in the constructor, so a route is removed only where one was added.
    if (m_messageRouter) {
        m_messageRouter->RemoveRouteByMessageTopic(Topics::kDelegateAction);
    }
}

bool DelegateActionHandler::HandleDelegationMessagesStoredInMemory()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Taking empties the storage, so a second call finds only what was added in between.
    const auto texts = DelegationMessageStorageFactory::GetForContext()->TakeDelegationMessages();
    QEL_LOG(INFO, "DELEGATE_ACTION_HANDLER") << "Number of delegation messages in memory storage: " << texts.size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Only the last text may lead to a request to end. With three texts that is i == 2; a
        // failure at 0 or 1 still has work behind it.
        const bool last = i + 1 == texts.size();
        auto message = Delegation::ParseDelegationMessage(texts[i]);
        if (message.has_error()) {
            QEL_LOG(ERROR, "DELEGATE_ACTION_HANDLER")
                << "Failed to parse delegation message " << texts[i] << ": " << message.get_error();
            // An unreadable text gets no worker task, so the request is made here, on the logic
            // thread. Earlier messages of the same batch may still be in progress at this moment.
            if (last) {
                m_maybeExitFunction(StatusCode::FailedToLaunchApp);
            }
            continue;
        }
        QEL_LOG(INFO, "DELEGATE_ACTION_HANDLER")
            << "Processing valid delegation message: " << message.get_value().ToJson();
        // The value is moved out, so the log line above, which reads it, has to come first.
        HandleDelegateActionMessage(std::move(message).get_value(), !last);
    }
    // Tells whether there were texts, not whether they succeeded: a batch of unreadable ones still
    // gives true.
    return !texts.empty();
}

void DelegateActionHandler::HandleDelegateActionMessage(ToQelMessage message, bool moreToFollow)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // InProgress cannot be copied, so a shared_ptr holds it: the task stays copyable, and its
    // copies count as one message.
    m_workerThreadGetter().PostTask(Task{L"Message delegate-action",
        [message = std::move(message), applicationsController = m_applicationsController,
            analyticsManager = m_analyticsManager, qelCache = m_qelCache, hasUIGetter = m_hasUIGetter,
            maybeExitFunction = m_maybeExitFunction, moreToFollow,
            inProgress = std::make_shared<InProgress>(m_inProgress)] {
            const bool queued =
                DelegateAction(message, applicationsController, analyticsManager, qelCache, hasUIGetter);
            // Handled: the exit check that follows counts it no more.
            inProgress->Finish();
            // False also comes back after a removal, so a lone "--remove-app" message ends in this
            // request too.
            if (!queued && !moreToFollow) {
                maybeExitFunction(StatusCode::FailedToReadAppConfig);
            }
        }});
}

bool DelegateActionHandler::HasHandOverInProgress() const
{
    return *m_inProgress != 0;
}

bool DelegateActionHandler::DelegateAction(ToQelMessage message, ApplicationsController* applicationsController,
    AnalyticsManagerInterface* analyticsManager, QEL::Models::IQELCache* qelCache, HasUIGetter hasUIGetter)
{
    // The values found below are pointers into the payload, which this local keeps for the whole
    // call.
    const QelMessagePayload messagePayload = message.GetPayload();
    const Base::QelValue::Dict& payload = messagePayload.AsDict();
    const std::wstring* parentSource = payload.FindString(L"parentSource");
    const Base::QelValue* args = payload.Find(L"args");
    // A missing "args" is passed on as a default value and a missing "parentSource" as an empty
    // string. The empty optional marks arguments that form no command line.
    const std::optional<CommandLineInfo> commandLine = Delegation::ArgsValueToCommandLine(
        args ? *args : Base::QelValue(), parentSource ? *parentSource : std::wstring());
    const std::wstring* sessionId = payload.FindString(L"sessionId");
    // The whole delegated command line, its program path first.
    const std::wstring commandLineText = commandLine
        ? Base::CommandLine::FromTokens(commandLine->GetArgv()).AsString(Base::CommandLine::WithBinary::Yes, false)
        : std::wstring();

    // The event starts out as not loaded, so both early returns below record a failure without
    // further code; success overwrites the value just before the end.
    ScopedAnalyticsEvent event(L"askedToDelegate", analyticsManager);
    event.SetValue(L"args", commandLineText);
    event.SetValue(L"sessionId", sessionId ? *sessionId : std::wstring());
    event.SetValue(L"appLoaded", false);

    QEL_LOG(INFO, "VERBOSE") << "We've been asked to handle delegation message with the following arguments: "
                             << commandLineText;
    if (!commandLine) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to read command line from the delegation message";
        return false;
    }
    if (!HandleDelegatedCommandLine(*commandLine, applicationsController, qelCache, hasUIGetter)) {
        return false;
    }
    event.SetValue(L"appLoaded", true);
    return true;
}

bool DelegateActionHandler::HandleDelegatedCommandLine(const CommandLineInfo& commandLine,
    ApplicationsController* applicationsController, QEL::Models::IQELCache* qelCache, const HasUIGetter& hasUIGetter)
{
    QEL::AppConfigUrl url;
    // False means that no URL could be obtained, which has been logged by then. A URL that was
    // obtained may still be invalid, so IsValid is a separate test.
    if (!InitializeAppConfigUrl(commandLine, &url, applicationsController, qelCache, hasUIGetter)) {
        return false;
    }
    if (url.IsValid()) {
        // A removal leaves nothing to load, so it counts as not queued.
        if (commandLine.HasRemoveApp()) {
            applicationsController->RemoveApp(url, commandLine);
            return false;
        }
        const ApplicationsController::CreateAppResult created = applicationsController->CreateApp(
            url, commandLine, App::Type::Application, std::wstring(), std::wstring(), ShowErrors::Yes);
        if (!created.app) {
            return false;
        }
        // This runs before the task calls Finish, so the application is passed on while its
        // message still counts as in progress.
        applicationsController->AddAppToLoadQueue(created.app, App::LoadOrigin::DelegatedLaunch);
        return true;
    }
    QEL_LOG(ERROR, "GENERAL") << GetAppLogPrefix(url)
                              << "The app config url value that we were asked to delegate for: " << url.GetUrl()
                              << "; was empty.";
    // The log line is written in either case; the user sees a report only if the command line
    // allows it.
    if (hasUIGetter(commandLine)) {
        applicationsController->ReportError(kFailedLoading, nullptr, url.GetUrl(), kStartError,
            L"App config is invalid, it must be a valid URL or URI.", qelCache->GetSupportEmail(url.GetUrl()));
    }
    return false;
}

bool DelegateActionHandler::InitializeAppConfigUrl(const CommandLineInfo& commandLine, QEL::AppConfigUrl* appConfigUrl,
    ApplicationsController* applicationsController, QEL::Models::IQELCache* qelCache, const HasUIGetter& hasUIGetter)
{
    QEL_ASSERT(appConfigUrl);
    // "--config" wins: when both switches are given, the name is not resolved at all.
    if (commandLine.HasConfig()) {
        // True even if parsing yields no valid URL; the caller then reports the config as invalid.
        appConfigUrl->Parse(commandLine.GetConfig());
        return true;
    }
    if (commandLine.HasName()) {
        const std::wstring name = commandLine.GetName();
        std::wstring manifestUrl;
        const bool resolved = applicationsController->ResolveAppDirectoryName(name, manifestUrl);
        // Parsed before the result is tested, because the log prefix on the failure path reads
        // appConfigUrl.
        appConfigUrl->Parse(manifestUrl);
        if (resolved) {
            return true;
        }
        QEL_LOG(ERROR, "GENERAL") << GetAppLogPrefix(*appConfigUrl) << "Failed to resolve app directory name: " << name;
        if (hasUIGetter(commandLine)) {
            applicationsController->ReportError(kFailedLoading, nullptr, manifestUrl, kStartError,
                L"Failed to resolve app directory name: " + name, qelCache->GetSupportEmail(manifestUrl));
        }
        return false;
    }
    // Unlike the failures above, this one is only logged, even when a user interface is allowed.
    QEL_LOG(ERROR, "GENERAL") << "No App Config URL or app directory name in the arguments we've been asked to "
                                 "delegate for. Ignoring delegation request.";
    return false;
}

}  // namespace MessageBus
