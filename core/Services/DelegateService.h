#pragma once

// Decides whether this process is the primary instance of the program and,
// when it is not, hands the process's command line to the primary instance
// over the message bus.
//
// Guarantees:
// - The single-instance lock "qel_lock" is tried once, without waiting, when
//   the service is made, unless the process was started to install an
//   application; a lock taken is held until the service goes.
// - A second instance sends one delegation message per attempt, up to the
//   configured retries + 1 attempts, pausing after each failed one. When no
//   attempt reaches the primary instance it ends the other running copies of
//   the program (see QELProcessUtil) and waits for the lock: IsPrimary then
//   tells whether it got it.
// - A child copy started with "--wait-for-parent" waits for that process to
//   end (ending it when it is a copy that outlives the wait) before it takes
//   the lock; without the lock it hands over like any second instance.
// Everything runs on the calling thread, during start-up.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bus/IMessageDispatcher.h"
#include "Bus/MessageHandler.h"
#include "Delegation/DelegationCommandLine.h"
#include "MessageBus/EndpointId.h"
#include "Service/IService.h"
#include "Services/QELProcessUtil.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/Base/Time.h"
#include "Utils/Sync/SimpleNamedMutex.h"

class ICommandLineInfo;
class IMasterConfig;

namespace QEL::Service {

class DelegateService : public IService {
public:
    using ArgumentsConverter = std::function<Base::QelValue(const ICommandLineInfo&)>;
    // Makes the dispatcher of the hand-over's handler. The handler stays in
    // start-up mode, where it never calls the dispatcher.
    using MessageDispatcherMaker = std::function<std::unique_ptr<IMessageDispatcher>(MessageHandler&)>;

    struct CreateParams {
        std::unique_ptr<Utils::Sync::SimpleNamedMutex> namedMutex;
        // Not yet initialised.
        std::unique_ptr<MessageHandler> messageHandler;
        std::function<EndpointId()> delegationTargetEndpointIdGetter;
        std::unique_ptr<QELProcessUtil> processUtil;
        IMasterConfig* masterConfig = nullptr;
        MessageDispatcherMaker messageDispatcherMaker;
        Base::TimeDelta sendTimeout = Base::TimeDelta::FromSeconds(5);
        Base::TimeDelta pauseBetweenAttempts = Base::TimeDelta::FromSeconds(2);
        Base::TimeDelta lockWait = Base::TimeDelta::FromSeconds(3);
        ArgumentsConverter argumentsConverter = Delegation::CommandLineToArgsValue;
    };

    // Takes the lock when it can (see above).
    explicit DelegateService(CreateParams params);
    ~DelegateService() override;

    // Called once, before Start.
    void SetDelegationInfo(const ICommandLineInfo& commandLine, const std::string& sessionId,
        bool ownVersionForbiddenByPinnedVersionPattern);
    void SetTakeoverManagerExperimental(bool takeoverManagerExperimental);
    bool IsPrimary() const;
    // InternalError until Start has recorded Delegated, StartedAsChildProcess
    // or ForcefullyAcquiredPrimaryOwnership.
    StatusCode GetStatus() const;

protected:
    // The child's wait for its parent; true when the hand-over must follow.
    bool Init() override;
    // The hand-over, and the forced takeover when it fails; true when
    // delegated.
    bool DoWork() override;

private:
    bool AcquireMutex();
    bool Delegate();

    bool m_lockHeldAtStart = false;
    bool m_lockTakenLater = false;
    std::optional<std::int32_t> m_parentProcessId;
    Base::QelValue m_delegatedArguments;
    std::wstring m_parentSource;
    std::string m_sessionId;
    StatusCode m_status = StatusCode::InternalError;
    bool m_takeoverManagerExperimental = false;
    std::optional<bool> m_ownVersionForbiddenByPinnedVersionPattern;
    std::unique_ptr<Utils::Sync::SimpleNamedMutex> m_namedMutex;
    std::unique_ptr<MessageHandler> m_pMessageHandler;
    std::function<EndpointId()> m_delegationTargetEndpointIdGetter;
    std::unique_ptr<QELProcessUtil> m_processUtil;
    IMasterConfig* m_pMasterConfig;
    MessageDispatcherMaker m_messageDispatcherMaker;
    Base::TimeDelta m_sendTimeout;
    Base::TimeDelta m_pauseBetweenAttempts;
    Base::TimeDelta m_lockWait;
    ArgumentsConverter m_argumentsConverter;
};

}  // namespace QEL::Service
