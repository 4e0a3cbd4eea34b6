/*
 * Keeps, for each process id, a sorted set of application descriptions and hands them to the
 * delegate when a relaunch is asked for. Registering fills the table, while unregistering and
 * relaunching empty it; a set that becomes empty is removed with its process id. The relaunch
 * methods work in two steps: they take the registrations out under the mutex, then call the
 * delegate after releasing it.
 */
#include "Runtime/AppRelauncher.h"

#include <tuple>
#include <utility>

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

constexpr const char* kCategory = "RUNTIME_MONITOR";

// Invalid versions first, then by their parts, so that no comparison with an
// invalid version is made.
std::pair<bool, std::vector<int>> VersionKey(const Version& version)
{
    return {version.IsValid(), version.IsValid() ? version.GetParts() : std::vector<int>()};
}

}  // namespace

bool AppDescriptionOrder::operator()(const App::AppDescription& left, const App::AppDescription& right) const
{
    // The tuples hold references, also to the temporary version keys, which live until the whole
    // comparison is done. Storing a tuple in a variable first would leave those references
    // dangling. A field added here splits registrations that now count as one.
    return std::forward_as_tuple(
               left.appConfigUrl, left.appUUID, VersionKey(left.runtimeVersion), left.securityRealm, left.type) <
        std::forward_as_tuple(
            right.appConfigUrl, right.appUUID, VersionKey(right.runtimeVersion), right.securityRealm, right.type);
}

AppRelauncherImpl::AppRelauncherImpl(std::unique_ptr<Delegate> delegate) : delegate_(std::move(delegate))
{
    registrations_.max_load_factor(1.0f);
}

void AppRelauncherImpl::RegisterRelaunchOnAppClose(util::SerializableProcessId pid, const App::AppDescription& app)
{
    QEL_LOG(INFO, kCategory) << "RegisterRelaunchOnAppClose for process ID " << pid.ToHexString() << "; "
                             << App::AppDescriptionToString(app);
    std::lock_guard lock(mutex_);
    // The first registration for a process creates its set. Inserting an equal description changes
    // nothing, so the id and command line registered first are the ones relaunched later.
    registrations_[pid].insert(app);
}

void AppRelauncherImpl::UnregisterRelaunchOnAppClose(const App::AppDescription& app)
{
    QEL_LOG(INFO, kCategory) << "UnregisterRelaunchOnAppClose - " << App::AppDescriptionToString(app);
    std::lock_guard lock(mutex_);
    // The loop header has no increment because the body picks the next entry: erasing an entry
    // invalidates its iterator, and erase returns the one to go on with.
    for (auto entry = registrations_.begin(); entry != registrations_.end();) {
        if (entry->second.erase(app) != 0u) {
            QEL_LOG(INFO, kCategory) << "UnregisterRelaunchOnAppClose - the app '" << app.appConfigUrl
                                     << "' unregistering for process ID " << entry->first.ToHexString();
        }
        entry = entry->second.empty() ? registrations_.erase(entry) : std::next(entry);
    }
}

bool AppRelauncherImpl::IsAppRegistered(util::SerializableProcessId pid, const App::AppDescription& app)
{
    QEL_LOG(INFO, kCategory) << "IsAppRegistered for process ID " << pid.ToHexString() << ", "
                             << App::AppDescriptionToString(app);
    std::lock_guard lock(mutex_);
    // A lookup with find leaves the table as it is, whereas operator[] would add an empty set for
    // an unknown process.
    const auto entry = registrations_.find(pid);
    if (entry == registrations_.end()) {
        QEL_LOG(INFO, kCategory) << "IsAppRegistered for process ID " << pid.ToHexString()
                                 << " - no apps scheduled for relaunching";
        return false;
    }
    if (entry->second.count(app) != 0u) {
        return true;
    }
    QEL_LOG(INFO, kCategory) << "IsAppRegistered for process ID " << pid.ToHexString() << " - the app '"
                             << app.appConfigUrl << "' is not registered for relaunching";
    return false;
}

bool AppRelauncherImpl::IsAnyAppRegisteredForRuntime(util::SerializableProcessId pid)
{
    QEL_LOG(INFO, kCategory) << "IsAnyAppRegisteredForRuntime -  process ID " << pid.ToHexString();
    std::lock_guard lock(mutex_);
    const auto entry = registrations_.find(pid);
    if (entry == registrations_.end()) {
        QEL_LOG(INFO, kCategory) << "IsAnyAppRegisteredForRuntime for process ID " << pid.ToHexString()
                                 << " - no apps scheduled for relaunching";
        return false;
    }
    return !entry->second.empty();
}

bool AppRelauncherImpl::TryRelaunchApp(util::SerializableProcessId pid, const App::AppDescription& app)
{
    QEL_LOG(INFO, kCategory) << "TryRelaunchApp for process ID " << pid.ToHexString() << "; "
                             << App::AppDescriptionToString(app);
    {
        // The lock ends with this block, before the delegate runs. The mutex is not recursive, so
        // a delegate that registered an application again while it was held would block itself.
        std::lock_guard lock(mutex_);
        const auto entry = registrations_.find(pid);
        if (entry == registrations_.end()) {
            QEL_LOG(INFO, kCategory) << "TryRelaunchApp for process ID " << pid.ToHexString()
                                     << " - no apps scheduled for relaunching";
            return false;
        }
        // Erasing before the attempt consumes the registration, so of two threads asking for the
        // same application only one reaches the delegate.
        if (entry->second.erase(app) == 0u) {
            QEL_LOG(INFO, kCategory) << "TryRelaunchApp for process ID " << pid.ToHexString() << " - the app '"
                                     << app.appConfigUrl << "' is not registered for relaunching";
            return false;
        }
        if (entry->second.empty()) {
            registrations_.erase(entry);
        }
    }
    // Without a delegate the answer is false, and the registration is already gone by then.
    QEL_ASSERT_MSG(delegate_, "delegate_");
    return delegate_ && delegate_->TryRelaunchApp(app);
}

bool AppRelauncherImpl::TryRelaunchAllApps(util::SerializableProcessId pid, RelaunchAppFailureCallback onFailure)
{
    QEL_LOG(INFO, kCategory) << "TryRelaunchAllApps for process ID " << pid.ToHexString();
    Registrations apps;
    {
        std::lock_guard lock(mutex_);
        const auto entry = registrations_.find(pid);
        if (entry == registrations_.end() || entry->second.empty()) {
            QEL_LOG(INFO, kCategory) << "TryRelaunchAllApps for process ID " << pid.ToHexString()
                                     << " - no apps scheduled for relaunching";
            if (entry != registrations_.end()) {
                registrations_.erase(entry);
            }
            return false;
        }
        // Taking the whole set leaves the loop below with a private copy. An application
        // registered for this process during the relaunches goes into a new set and is not tried
        // in this call.
        apps = std::move(entry->second);
        registrations_.erase(entry);
    }
    QEL_ASSERT_MSG(delegate_, "delegate_");
    bool anyRelaunched = false;
    for (const App::AppDescription& app : apps) {
        if (delegate_ && delegate_->TryRelaunchApp(app)) {
            anyRelaunched = true;
        } else {
            // A missing delegate counts as a failure of each application. The callback also runs
            // without the lock, and it must hold a callable, as it is invoked without a check.
            onFailure(app.id);
        }
    }
    return anyRelaunched;
}

}  // namespace Runtime
