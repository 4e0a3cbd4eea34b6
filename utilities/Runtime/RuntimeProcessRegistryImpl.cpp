/*
 * Keeps a record of state and version for each running process id and tells the registered
 * observers about accepted state changes. NotifyProcessStarted creates the record and then goes
 * through NotifyProcessStateChanged, which stores the new state, tells the observers and drops the
 * record once the state is Stopped. The lookups read the same map. A process has to be announced
 * as started before its later states are accepted; states for an unknown or empty id are logged
 * and ignored.
 */
#include "Runtime/RuntimeProcessRegistryImpl.h"

#include <vector>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

constexpr const char* kProcessRegistryCategory = "RUNTIME_PROCESS_REGISTRY";

bool IsEmpty(util::SerializableProcessId pid)
{
    return pid.get() == 0;
}

}  // namespace

void RuntimeProcessRegistryImpl::AddObserver(RuntimeProcessRegistryObserver* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observers_.count(observer) == 0u);
    observers_.insert(observer);
}

void RuntimeProcessRegistryImpl::RemoveObserver(RuntimeProcessRegistryObserver* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observers_.count(observer) == 1u);
    observers_.erase(observer);
}

void RuntimeProcessRegistryImpl::NotifyProcessStarted(util::SerializableProcessId pid, Base::FixedVersion version)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (IsEmpty(pid)) {
        QEL_LOG(WARNING, kProcessRegistryCategory) << "NotifyProcessStarted - Request to add empty process id ignored";
        return;
    }
    // A repeated start keeps the first record: the version passed now is dropped and no observer
    // is told.
    if (HasPid(pid)) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "NotifyProcessStarted - Process already present: " << pid.ToHexString();
        return;
    }
    QEL_LOG(INFO, kProcessRegistryCategory) << "NotifyProcessStarted - Adding " << pid.ToHexString();
    // The record must exist before the call below, because that call ignores ids it cannot find.
    // It already says Started, so the log shows 'Started -> Started' for a new process.
    processes_.emplace(pid, ProcessRecord{Process::ProcessState::Started, version});
    NotifyProcessStateChanged(pid, Process::ProcessState::Started);
}

void RuntimeProcessRegistryImpl::NotifyProcessStateChanged(util::SerializableProcessId pid, Process::ProcessState state)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (IsEmpty(pid)) {
        QEL_LOG(WARNING, kProcessRegistryCategory) << "NotifyProcessStateChanged - Request to set empty process id to '"
                                                   << Process::ProcessStateToString(state) << "' ignored";
        return;
    }
    const auto found = processes_.find(pid);
    if (found == processes_.end()) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "NotifyProcessStateChanged - Unknown process with id " << pid.ToHexString() << " set to: '"
            << Process::ProcessStateToString(state) << "'";
        return;
    }
    QEL_LOG(INFO, kProcessRegistryCategory)
        << "SetProcessState - " << pid.ToHexString() << ": " << Process::ProcessStateToString(found->second.state)
        << " -> " << Process::ProcessStateToString(state);
    // Stored before anyone is told, so an observer that asks for the current state gets the new
    // one.
    found->second.state = state;
    // A copy taken before the loop, so the details stay right even if an observer's own call ends
    // the record.
    const std::optional<Base::FixedVersion> version = GetRuntimeVersionForPid(pid);
    QEL_ASSERT(version);
    // An observer may add or remove observers while it is told.
    const std::vector<RuntimeProcessRegistryObserver*> observers(observers_.begin(), observers_.end());
    for (RuntimeProcessRegistryObserver* observer : observers) {
        // The copied list may still name an observer that an earlier callback removed and
        // destroyed; this lookup keeps it from being called. One added during the round is not in
        // the copy and waits for the next change.
        if (observers_.count(observer) != 0u) {
            observer->OnProcessStateChanged(
                state, Process::RuntimeProcessDetails{pid, version.value_or(Base::FixedVersion())});
        }
    }
    // Dropped after the round, so observers can still look up a process that has just stopped.
    // Erasing by id, not through the iterator found above, also works if a callback has changed
    // the map.
    if (state == Process::ProcessState::Stopped) {
        processes_.erase(pid);
    }
}

bool RuntimeProcessRegistryImpl::HasPid(util::SerializableProcessId pid)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return !IsEmpty(pid) && processes_.count(pid) != 0u;
}

std::optional<Process::ProcessState> RuntimeProcessRegistryImpl::GetCurrentStateForPid(util::SerializableProcessId pid)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (IsEmpty(pid)) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "GetCurrentStateForPid - Request to get state for empty process id ignored";
        return std::nullopt;
    }
    const auto found = processes_.find(pid);
    if (found == processes_.end()) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "GetCurrentStateForPid - Unable to retrieve state for unknown process with id " << pid.ToHexString();
        return std::nullopt;
    }
    return found->second.state;
}

std::optional<Base::FixedVersion> RuntimeProcessRegistryImpl::GetRuntimeVersionForPid(util::SerializableProcessId pid)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (IsEmpty(pid)) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "GetRuntimeVersionForPid - Request to get version for empty process id ignored";
        return std::nullopt;
    }
    const auto found = processes_.find(pid);
    if (found == processes_.end()) {
        QEL_LOG(WARNING, kProcessRegistryCategory)
            << "GetRuntimeVersionForPid - Unable to retrieve version for unknown process with id " << pid.ToHexString();
        return std::nullopt;
    }
    return found->second.version;
}

}  // namespace Runtime
