/*
 * Keeps the map from application to endpoint and tells the observers about changes. Set and Unset
 * check, log, change the map and only then notify, so an observer that calls Get from its callback
 * sees the new state. Each method starts by checking the thread, which stands in for a lock.
 */
#include "MessageBus/EndpointIdRegistryImpl.h"

#include "App/AppUniqueLogIdProvider.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace MessageBus {

namespace {

constexpr const char* kCategory = "ENPOINT_ID_REGISTRY";

}  // namespace

void EndpointIdRegistryImpl::AddObserver(Observer* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observer);
    QEL_ASSERT(!observers_.count(observer));
    // The assertions only report, so null is kept out here; the notification loops call through
    // every stored pointer without a check.
    if (observer) {
        observers_.insert(observer);
    }
}

void EndpointIdRegistryImpl::RemoveObserver(Observer* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observer);
    QEL_ASSERT(observers_.count(observer));
    observers_.erase(observer);
}

std::optional<EndpointId> EndpointIdRegistryImpl::Get(const App::ApplicationId& applicationId) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    auto it = endpointIds_.find(applicationId);
    if (it == endpointIds_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void EndpointIdRegistryImpl::Set(const App::ApplicationId& applicationId, const EndpointId& endpointId)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(!Get(applicationId));
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(applicationId) << L"'" << applicationId << L"' -> " << endpointId;
    // A second Set has to replace the old endpoint. A plain insert would keep it while the
    // observers are told of the new one.
    endpointIds_.insert_or_assign(applicationId, endpointId);
    // An observer must not remove itself from inside this call, since erasing the element being
    // visited invalidates the loop's iterator. The same holds in Unset.
    for (Observer* observer : observers_) {
        observer->OnEndpointIdSet(applicationId, endpointId);
    }
}

void EndpointIdRegistryImpl::Unset(const App::ApplicationId& applicationId)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(Get(applicationId));
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(applicationId) << L"'" << applicationId << L"' removed";
    endpointIds_.erase(applicationId);
    for (Observer* observer : observers_) {
        observer->OnEndpointIdUnset(applicationId);
    }
}

std::set<App::ApplicationId> EndpointIdRegistryImpl::GetApplicationIds() const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // The caller gets its own copy of the ids and can call Set or Unset while walking through it.
    std::set<App::ApplicationId> ids;
    for (const auto& [applicationId, endpointId] : endpointIds_) {
        ids.insert(applicationId);
    }
    return ids;
}

}  // namespace MessageBus
