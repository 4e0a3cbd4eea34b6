/*
 * Queues each completion under its version, calls the manager's Install, and turns the outcome
 * into tasks on the queue. Success is taken from Install's return value and failure from
 * OnRuntimeInstallComplete; both end in CompleteCallbacks, which drains the version's entry.
 * InstallRuntime passes shared_from_this(), so a shared_ptr must already own the object by then.
 */
#include "Runtime/RuntimeManagerAdapter.h"

#include <utility>

#include "Bus/MessageHandler.h"
#include "Runtime/RuntimePathProvider.h"
#include "Utils/Assert/QelAsserts.h"

namespace QEL {

RuntimeManagerAdapter::RuntimeManagerAdapter(std::shared_ptr<RuntimeManager> runtimeManager, MessageHandler* taskQueue)
    : m_runtimeManager(std::move(runtimeManager)), m_taskQueue(taskQueue)
{
    QEL_ASSERT(m_runtimeManager);
    QEL_ASSERT(m_taskQueue);
}

void RuntimeManagerAdapter::Init()
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
}

void RuntimeManagerAdapter::InstallRuntime(
    const std::wstring& assetsUrl, const Version& version, CompletionFunction completion)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    // Queued before Install is called, because a failure comes back through
    // OnRuntimeInstallComplete during that call and must find its entry.
    m_callbackMap[version].push_back(std::move(completion));
    std::wstring error;
    // A failed install is reported to this observer before Install returns,
    // and completes the requests there.
    if (m_runtimeManager->Install(assetsUrl, version, error, shared_from_this())) {
        CompleteCallbacks(version, InstallRuntimeSuccessData{Runtime::GetRuntimeVersionDir(version), version});
    }
}

StatusCode RuntimeManagerAdapter::OnRuntimeInstallProgress(std::int64_t, std::int64_t)
{
    return StatusCode::Success;
}

void RuntimeManagerAdapter::OnRuntimeInstallComplete(
    const Version& version, bool success, bool userDidCancel, Base::FilePath, const std::wstring& errorMessage)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (success) {
        // Install's own answer completes a successful install.
        QEL_ASSERT(!userDidCancel);
        QEL_ASSERT(errorMessage.empty());
        return;
    }
    CompleteCallbacks(version, util::MakeError(InstallRuntimeFailedData{errorMessage, userDidCancel}));
}

StatusCode RuntimeManagerAdapter::OnRuntimeAssetsInstallProgress(std::int64_t, std::int64_t)
{
    return StatusCode::Success;
}

void RuntimeManagerAdapter::OnRuntimeAssetsInstallComplete(bool, bool, const std::wstring&) { }

void RuntimeManagerAdapter::OnInstallStageChanged(int, const std::wstring&) { }

void RuntimeManagerAdapter::CompleteCallbacks(const Version& version, const InstallRuntimeResult& result)
{
    const auto found = m_callbackMap.find(version);
    if (found == m_callbackMap.end()) {
        // An outcome arrived for a version nobody waits for, such as a second failure report. The
        // count is 0 here, so the assertion reports and nothing is posted.
        QEL_ASSERT(m_callbackMap.count(version));
        return;
    }
    for (CompletionFunction& completion : found->second) {
        // The task owns its completion and a copy of the result and does not capture this object,
        // so it can run after the entry is erased.
        m_taskQueue->PostTaskOnMainThread([completion = std::move(completion), result] { completion(result); });
    }
    m_callbackMap.erase(found);
}

}  // namespace QEL
