/*
 * Decides whether this process becomes the primary one or hands its arguments to the process that
 * is. The constructor tries for the named lock, SetDelegationInfo records what to pass on, Init
 * waits for a parent process to make way, and DoWork sends the delegation message or takes over by
 * force. Both lock flags feed IsPrimary, and m_status records how the run ended.
 */
#include "Services/DelegateService.h"

#include <thread>

#include "Config/IMasterConfig.h"
#include "Delegation/DelegationMessage.h"
#include "MessageBus/EndpointIdRegistryImpl.h"
#include "StartUp/StartUpUtil.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/ProcessId.h"
#include "Utils/CommandLine/ICommandLineInfo.h"
#include "Utils/Log/QelLog.h"

namespace QEL::Service {

namespace {

constexpr const char* kCategory = "DELEGATE_SERVICE";
constexpr const wchar_t* kLockName = L"qel_lock";
constexpr const wchar_t* kDelegationIdentifierPrefix = L"CorvaneQEL_Delegation";
constexpr auto kParentWait = Base::TimeDelta::FromSeconds(30);
constexpr auto kTerminationTimeout = Base::TimeDelta::FromSeconds(30);

}  // namespace

// The lock is tried at construction, so IsPrimary has an answer before Init runs. When StartUp
// rules the mutex out, it is not created here and the flag keeps its initial value.
DelegateService::DelegateService(CreateParams params)
    : m_namedMutex(std::move(params.namedMutex)),
      m_pMessageHandler(std::move(params.messageHandler)),
      m_delegationTargetEndpointIdGetter(std::move(params.delegationTargetEndpointIdGetter)),
      m_processUtil(std::move(params.processUtil)),
      m_pMasterConfig(params.masterConfig),
      m_messageDispatcherMaker(std::move(params.messageDispatcherMaker)),
      m_sendTimeout(params.sendTimeout),
      m_pauseBetweenAttempts(params.pauseBetweenAttempts),
      m_lockWait(params.lockWait),
      m_argumentsConverter(std::move(params.argumentsConverter))
{
    QEL_ASSERT(m_pMasterConfig);
    QEL_ASSERT(m_delegationTargetEndpointIdGetter);
    if (StartUp::ShouldAcquireMutex()) {
        m_lockHeldAtStart = m_namedMutex->CreateLocked(kLockName);
        QEL_LOG(INFO, kCategory) << "Mutex acquire result: " << (m_lockHeldAtStart ? 1 : 0);
    }
}

DelegateService::~DelegateService() = default;

void DelegateService::SetDelegationInfo(
    const ICommandLineInfo& commandLine, const std::string& sessionId, bool ownVersionForbiddenByPinnedVersionPattern)
{
    // The optional doubles as a mark that the info was set, so a second call trips the assertion.
    QEL_ASSERT(!m_ownVersionForbiddenByPinnedVersionPattern.has_value());
    m_ownVersionForbiddenByPinnedVersionPattern = ownVersionForbiddenByPinnedVersionPattern;
    // Without the switch the parent ID stays empty, and Init then returns without waiting.
    if (commandLine.HasWaitForParent()) {
        m_parentProcessId = commandLine.GetWaitForParent();
    }
    m_delegatedArguments = m_argumentsConverter(commandLine);
    m_parentSource = commandLine.GetParentSource();
    m_sessionId = sessionId;
}

void DelegateService::SetTakeoverManagerExperimental(bool takeoverManagerExperimental)
{
    m_takeoverManagerExperimental = takeoverManagerExperimental;
}

bool DelegateService::IsPrimary() const
{
    return m_lockHeldAtStart || m_lockTakenLater;
}

StatusCode DelegateService::GetStatus() const
{
    return m_status;
}

// Returns false when a child process has the lock, so nothing is left to delegate, and true when
// delegation is still to be tried. Without a parent ID it returns true at once, whoever holds the
// lock.
bool DelegateService::Init()
{
    QEL_ASSERT(StartUp::ShouldAcquireMutex());
    if (!m_parentProcessId) {
        QEL_LOG(INFO, kCategory) << "No parent ID";
        return true;
    }
    QEL_LOG(INFO, kCategory) << "Parent ID: " << *m_parentProcessId;
    if (IsPrimary()) {
        QEL_LOG(INFO, "VERBOSE") << "Parent process exited already, this is primary QEL, no need to wait";
        m_status = StatusCode::StartedAsChildProcess;
        return false;
    }
    QEL_LOG(INFO, kCategory) << "Is secondary QEL";
    QEL_LOG(INFO, "VERBOSE") << "Waiting for our parent process to close";
    // A parent that has not gone after 30 s is terminated, with up to 30 s more for that. The lock
    // is tried afterwards in either case, since the parent may have held it.
    if (!m_processUtil->WaitForProcessExit(*m_parentProcessId, kParentWait)) {
        QEL_LOG(ERROR, "GENERAL") << "Failed to wait for the parent process, terminating and trying again";
        m_processUtil->TerminateProcess(*m_parentProcessId, kTerminationTimeout);
    }
    const bool acquired = AcquireMutex();
    if (acquired) {
        QEL_LOG(INFO, kCategory) << "Acquired mutex";
        m_status = StatusCode::StartedAsChildProcess;
    }
    return !acquired;
}

// Returns true when another process took the arguments over. False means that this process ended
// the other instances and should carry on itself.
bool DelegateService::DoWork()
{
    QEL_ASSERT(StartUp::ShouldAcquireMutex());
    if (Delegate()) {
        return true;
    }
    QEL_LOG(ERROR, "GENERAL") << "Delegation failed, killing other QELs and taking ownership.";
    m_processUtil->TerminateOtherInstances(kTerminationTimeout);
    if (m_namedMutex->IsValid()) {
        m_lockTakenLater = m_namedMutex->Lock(m_lockWait);
    }
    m_status = StatusCode::ForcefullyAcquiredPrimaryOwnership;
    return false;
}

// With an invalid mutex no lock is attempted, and the result is whatever an earlier attempt left
// in the flag.
bool DelegateService::AcquireMutex()
{
    if (!m_namedMutex->IsValid()) {
        return m_lockTakenLater;
    }
    QEL_LOG(INFO, "VERBOSE") << "Acquiring mutex";
    m_lockTakenLater = m_namedMutex->Lock(m_lockWait);
    QEL_LOG(INFO, "VERBOSE") << (m_lockTakenLater ? "Mutex acquired OK" : "Could not acquire mutex");
    return m_lockTakenLater;
}

// Works once per service: after the attempts the handler is destroyed and released, whatever the
// outcome.
bool DelegateService::Delegate()
{
    QEL_LOG(INFO, kCategory) << "Delegating";
    // The process ID keeps the endpoints of processes that delegate at the same time apart:
    // process 4321 gets "CorvaneQEL_Delegation4321".
    const std::wstring identifier = kDelegationIdentifierPrefix + std::to_wstring(GetCurrentProcessId());
    QEL_ASSERT(m_pMessageHandler);
    if (!m_pMessageHandler) {
        return false;
    }
    MessageHandler::InitParams params;
    params.identifier = identifier;
    if (m_messageDispatcherMaker) {
        params.messageDispatcher = m_messageDispatcherMaker(*m_pMessageHandler);
    }
    params.endpointIdRegistry = std::make_unique<MessageBus::EndpointIdRegistryImpl>();
    if (!m_pMessageHandler->Initialize(std::move(params))) {
        QEL_LOG(WARNING, kCategory) << "Unable to initialize the message handler";
        return false;
    }

    const std::wstring message = Delegation::BuildDelegationMessage(m_delegatedArguments, m_parentSource, m_sessionId);
    bool delegated = false;
    // The count is of retries, so 3 allows attempts 1 to 4 and 0 still allows one. It is widened
    // to 64 bits before the addition, so the largest 32-bit count does not wrap to zero attempts.
    for (std::uint64_t attempt = 1; attempt <= std::uint64_t{m_pMasterConfig->GetNumberOfDelegationRetries()} + 1;
         ++attempt) {
        QEL_LOG(INFO, "VERBOSE") << "Delegation attempt #" << attempt;
        // The target is looked up again for each attempt, so a primary process that registers late
        // can still be found.
        const EndpointId target = m_delegationTargetEndpointIdGetter();
        if (target.Get().empty()) {
            QEL_LOG(INFO, "DelegateService") << "Got an invalid target endpoint ID for delegation";
        } else if (!m_pMessageHandler->SendMessage(target, message, m_sendTimeout).has_error()) {
            m_status = StatusCode::Delegated;
            delegated = true;
            break;
        }
        // The pause follows each failed attempt, including the last. Below one millisecond there
        // is none.
        const std::int64_t pauseMs = m_pauseBetweenAttempts.InMilliseconds();
        if (pauseMs >= 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    m_pMessageHandler->Destroy();
    m_pMessageHandler.reset();
    return delegated;
}

}  // namespace QEL::Service
