/*
 * Keeps a set of application ids for each service and tells whether a service still has any.
 */
#include "Runtime/DependentAppsRegistry.h"

DependentAppsRegistry& DependentAppsRegistry::GetInstance()
{
    // Never deleted, so code that runs during process exit can still use it.
    static DependentAppsRegistry* registry = new DependentAppsRegistry();
    return *registry;
}

void DependentAppsRegistry::AddDependentApp(const std::wstring& service, const App::ApplicationId& app)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    m_dependents[service].insert(app);
}

void DependentAppsRegistry::RemoveDependentApp(const std::wstring& service, const App::ApplicationId& app)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const auto found = m_dependents.find(service);
    if (found != m_dependents.end()) {
        // The emptied set stays in the map, which is why HasDependentApps tests for content as
        // well as presence. An unknown service or id is ignored.
        found->second.erase(app);
    }
}

bool DependentAppsRegistry::HasDependentApps(const std::wstring& service) const
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    const auto found = m_dependents.find(service);
    return found != m_dependents.end() && !found->second.empty();
}
