/*
 * Holds one pending cleaner per process id and runs it when the registry reports that process as
 * stopped. AddCleanerForProcessId stores the cleaner; OnProcessStateChanged finds it, sets the
 * folders it may and may not touch, runs it and erases it. The constructor adds this object to the
 * registry's observers and Shutdown takes it off, so Shutdown must run before the object is
 * destroyed.
 */
#include "Runtime/RuntimeProcessDirectoriesCleanerImpl.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace Runtime {

namespace {

constexpr char kCategory[] = "RUNTIME_MONITOR";

}  // namespace

RuntimeProcessDirectoriesCleanerImpl::RuntimeProcessDirectoriesCleanerImpl(
    RuntimeProcessRegistry* runtime_process_registry, Folders folders)
    : runtime_process_registry_(runtime_process_registry), folders_(std::move(folders))
{
    QEL_ASSERT(runtime_process_registry_);
    if (runtime_process_registry_) {
        runtime_process_registry_->AddObserver(this);
    }
}

void RuntimeProcessDirectoriesCleanerImpl::Shutdown()
{
    if (runtime_process_registry_) {
        runtime_process_registry_->RemoveObserver(this);
    }
}

void RuntimeProcessDirectoriesCleanerImpl::AddCleanerForProcessId(
    util::SerializableProcessId pid, std::unique_ptr<Base::DirectoriesCleaner> cleaner)
{
    QEL_LOG(INFO, kCategory) << "AddCleanerForProcessId - process id: " << pid.ToHexString();
    // A process the registry does not hold sends no Stopped change, so its cleaner would stay
    // pending, or run for a later process that was given the same id.
    if (!runtime_process_registry_ || !runtime_process_registry_->HasPid(pid)) {
        QEL_LOG(WARNING, kCategory) << "AddCleanerForProcessId - No runtime process with id " << pid.ToHexString()
                                    << " is watched; its cleaner is dropped";
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (cleaners_.contains(pid)) {
        QEL_LOG(WARNING, kCategory) << "AddCleanerForProcessId - The cleaner already added for process id "
                                    << pid.ToHexString();
    }
    // The assignment destroys a cleaner already stored for this id without running it, so its
    // directories are not merged into the new one.
    cleaners_[pid] = std::move(cleaner);
}

void RuntimeProcessDirectoriesCleanerImpl::OnProcessStateChanged(
    Process::ProcessState state, Process::RuntimeProcessDetails details)
{
    if (state != Process::ProcessState::Stopped) {
        return;
    }
    QEL_LOG(INFO, kCategory) << "RuntimeProcessDirectoriesCleanerImpl::OnProcessStateChanged - process stopped: "
                             << Process::ToString(details);
    // Held until after the erase: the cleaner stays in the map while it runs, and replacing it
    // from AddCleanerForProcessId would destroy it in mid-run.
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = cleaners_.find(details.pid);
    if (found == cleaners_.end()) {
        return;
    }
    Base::DirectoriesCleaner& cleaner = *found->second;
    cleaner.AddAllowedFolder(folders_.profiles.Append(details.version.ToString()));
    cleaner.AddAllowedFolder(folders_.userData);
    for (const Base::FilePath& folder : {folders_.programData, folders_.runtimes}) {
        if (!folder.empty()) {
            cleaner.AddForbiddenFolder(folder);
        }
    }
    const util::VoidOrError cleaned = cleaner.Clean();
    // A failure is only logged. The cleaner is erased below either way, so there is no second
    // attempt.
    if (const auto error = util::PrependErrorContext(
            "Error when cleaning up directories for process " + details.pid.ToHexString(), cleaned)) {
        QEL_LOG(ERROR, kCategory) << error->get_error();
    }
    cleaners_.erase(found);
}

}  // namespace Runtime
