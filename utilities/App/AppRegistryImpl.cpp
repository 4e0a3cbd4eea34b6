/*
 * Keeps one record per application id and tells the registered observers about changes. A change
 * checks the thread, looks up the record, logs, stores the new value and only then notifies, so an
 * observer that queries the registry sees the value already in place. Observers may change the
 * registry while they are being called, so an iterator or record reference taken before a
 * notification must not be used after it. Failing an application combines the other steps: store
 * the error, set Failed, remove the record.
 */
#include "App/AppRegistryImpl.h"

#include <utility>
#include <vector>

#include "App/AppUniqueLogIdProvider.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/Log/QelLog.h"

namespace App {

namespace {

constexpr const char* kCategory = "APP_REGISTRY";

}  // namespace

// Defined here and not in the header, which works as long as its callers stay in this file.
template <typename Notify>
void AppRegistryImpl::NotifyObservers(const Notify& notify)
{
    // The loop runs over a copy because an observer may add or remove observers, and erasing the
    // current element would break an iterator into the set. One added meanwhile is not in the copy
    // and waits for the next notification.
    const std::vector<AppRegistryObserver*> observers(observers_.begin(), observers_.end());
    for (AppRegistryObserver* observer : observers) {
        // The pointer may belong to an observer that was removed, and perhaps destroyed, earlier
        // in this loop, so it is looked up by address before it is used.
        if (observers_.count(observer) != 0u) {
            notify(observer);
        }
    }
}

void AppRegistryImpl::AddObserver(AppRegistryObserver* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observers_.count(observer) == 0u);
    // A set ignores a second insert of the same pointer, so a duplicate is reported but still
    // called once per notification.
    observers_.insert(observer);
}

void AppRegistryImpl::RemoveObserver(AppRegistryObserver* observer)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_ASSERT(observers_.count(observer) == 1u);
    // Erasing a pointer that is not in the set changes nothing, so the reported case does no harm
    // to the other entries.
    observers_.erase(observer);
}

void AppRegistryImpl::AddApplication(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to add empty app id ignored";
        return;
    }
    if (HasApplication(id)) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "App already present: '" << id << "'";
        return;
    }
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "Added '" << id << "'";
    // The record must exist before the next call, which ignores ids it cannot find.
    apps_.emplace(id, AppRecord());
    // The record starts as Created anyway; the call is there to log and to notify, so observers
    // hear OnAppStateChanged before OnAppAdded.
    SetApplicationState(id, ApplicationState::Created);
    NotifyObservers([&id](AppRegistryObserver* observer) { observer->OnAppAdded(id); });
}

void AppRegistryImpl::RemoveApplication(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to remove empty app id ignored";
        return;
    }
    const auto found = apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "App not present: '" << id << "'";
        return;
    }
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "Removed '" << id << "'";
    // Erased before observers are told, so HasApplication is already false inside OnAppRemoved.
    // The record's manifest is destroyed here too, which ends the life of any pointer that
    // GetManifest gave out for it.
    apps_.erase(found);
    NotifyObservers([&id](AppRegistryObserver* observer) { observer->OnAppRemoved(id); });
}

bool AppRegistryImpl::HasApplication(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    return !id.empty() && apps_.count(id) != 0u;
}

void AppRegistryImpl::NotifyRunningAppLoaded(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to notify empty app id running ignored";
        return;
    }
    // A missing record is only reported; the observers are told all the same.
    QEL_ASSERT(HasApplication(id));
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "Loaded again '" << id << "'";
    NotifyObservers([&id](AppRegistryObserver* observer) { observer->OnRunningAppLoaded(id); });
}

void AppRegistryImpl::NotifyManifestLoaded(const ApplicationId& id, std::unique_ptr<AppManifest> manifest)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // A null manifest is reported and then stored like any other, which leaves the record without
    // one.
    QEL_ASSERT(manifest);
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "Manifest loaded for '" << id << "'";
    const auto found = id.empty() ? apps_.end() : apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "App not present: '" << id << "'";
        return;
    }
    if (found->second.manifest) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "Manifest updated for: '" << id << "'";
    }
    // Destroys the earlier manifest, so pointers to it must not be used from here on.
    found->second.manifest = std::move(manifest);
    // An observer may replace or drop the manifest before the next one's
    // turn: each is handed the one stored at that moment.
    NotifyObservers([this, &id](AppRegistryObserver* observer) {
        // A fresh lookup, since an observer may have removed the record and made found invalid;
        // the remaining observers then get null.
        const auto record = apps_.find(id);
        observer->OnManifestLoaded(id, record == apps_.end() ? nullptr : record->second.manifest.get());
    });
}

// Needs no record and looks for none, so an empty or unknown id is passed on to the observers as
// well.
void AppRegistryImpl::NotifyAppUninstalled(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "App uninstalled '" << id << "'";
    NotifyObservers([&id](AppRegistryObserver* observer) { observer->OnAppUninstalled(id); });
}

void AppRegistryImpl::SetApplicationState(const ApplicationId& id, ApplicationState state)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to set empty app id to '" << ApplicationStateToString(state)
                                    << "' ignored";
        return;
    }
    const auto found = apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "Unknown app '" << id << "' set to: '"
                                    << ApplicationStateToString(state) << "'";
        return;
    }
    AppRecord& record = found->second;
    // Written before the state is stored, so both values are at hand. An error follows the new
    // state directly, as in "Created -> Failed[Error] first".
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << id << ": " << ApplicationStateToString(record.state) << " -> "
                             << ApplicationStateToString(state)
                             << (record.error ? AppErrorToString(*record.error) : std::string());
    record.state = state;
    // The state is captured by value: if the first observer sets another state from inside its
    // call, the second still gets the one this call was made with, after the nested one.
    NotifyObservers([&id, state](AppRegistryObserver* observer) { observer->OnAppStateChanged(id, state); });
}

void AppRegistryImpl::RemoveApplicationWithError(
    const ApplicationId& id, FailureReason reason, const std::string& message)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Built ahead of the checks because the lines for ignored requests print it as well.
    const AppError error{reason, message};
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to remove empty app id with error '" << AppErrorToString(error)
                                    << "' ignored";
        return;
    }
    const auto found = apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "Unknown app '" << id << "' removed with error: '"
                                    << AppErrorToString(error) << "'";
        return;
    }
    QEL_ASSERT(!apps_.at(id).error);
    // The first error wins. A second one can arrive while observers are being told of Failed, when
    // the record is still there.
    if (!found->second.error) {
        found->second.error = error;
    }
    // Set while the record still exists, so an observer told of Failed can read the reason through
    // GetApplicationError.
    SetApplicationState(id, ApplicationState::Failed);
    // Looks the id up again: if an observer has removed the record by now, this only logs that the
    // app is not present.
    RemoveApplication(id);
}

void AppRegistryImpl::RemoveApplicationWithError(
    const ApplicationId& id, FailureReason reason, const std::wstring& message)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    RemoveApplicationWithError(id, reason, WideToUTF8(message));
}

const AppRegistryImpl::AppRecord* AppRegistryImpl::FindForGetter(const ApplicationId& id)
{
    QEL_ASSERT(!id.empty());
    if (!HasApplication(id)) {
        return nullptr;
    }
    // Points into the map, where adding or removing other records does not move it; it is valid
    // until this record is erased.
    return &apps_.at(id);
}

std::optional<ApplicationState> AppRegistryImpl::GetApplicationState(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const AppRecord* record = FindForGetter(id);
    return record ? std::optional<ApplicationState>(record->state) : std::nullopt;
}

std::optional<AppError> AppRegistryImpl::GetApplicationError(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const AppRecord* record = FindForGetter(id);
    // Empty both without a record and for a record that has not failed.
    return record ? record->error : std::nullopt;
}

const AppManifest* AppRegistryImpl::GetManifest(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const AppRecord* record = FindForGetter(id);
    // Null also while a record has no manifest yet. The pointer lasts until the manifest is
    // replaced or the record goes.
    return record ? record->manifest.get() : nullptr;
}

void AppRegistryImpl::SetProcessId(const ApplicationId& id, util::SerializableProcessId pid)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << "Process id " << pid.ToHexString() << " set for '" << id << "'";
    const auto found = id.empty() ? apps_.end() : apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "App not present: '" << id << "'";
        return;
    }
    AppRecord& record = found->second;
    // Logged whenever an id was already held, and the newer one wins: 42 followed by -1 gives
    // "0x0000002A -> 0xFFFFFFFF".
    if (record.process_id) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "PID changed for app '" << id
                                    << "': " << record.process_id->ToHexString() << " -> " << pid.ToHexString();
    }
    record.process_id = pid;
}

std::optional<util::SerializableProcessId> AppRegistryImpl::GetProcessId(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const AppRecord* record = FindForGetter(id);
    return record ? record->process_id : std::nullopt;
}

void AppRegistryImpl::SetAppRespondingState(const ApplicationId& id, bool responding)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (id.empty()) {
        QEL_LOG(WARNING, kCategory) << "Request to change empty app id responding state to '" << responding
                                    << "' ignored";
        return;
    }
    const auto found = apps_.find(id);
    if (found == apps_.end()) {
        QEL_LOG(WARNING, kCategory) << GetAppLogPrefix(id) << "Unknown app '" << id << "' responding state to '"
                                    << responding << "' ignored";
        return;
    }
    AppRecord& record = found->second;
    QEL_LOG(INFO, kCategory) << GetAppLogPrefix(id) << id << ": is_responding " << record.is_responding << " -> "
                             << responding;
    // Setting the value it already has is stored and notified again, as with states.
    record.is_responding = responding;
    NotifyObservers(
        [&id, responding](AppRegistryObserver* observer) { observer->OnAppRespondingStateChanged(id, responding); });
}

std::optional<bool> AppRegistryImpl::GetAppRespondingState(const ApplicationId& id)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const AppRecord* record = FindForGetter(id);
    // True for a new record, until someone reports otherwise.
    return record ? std::optional<bool>(record->is_responding) : std::nullopt;
}

}  // namespace App
