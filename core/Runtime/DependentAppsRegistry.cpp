#include "Runtime/DependentAppsRegistry.h"

DependentAppsRegistry& DependentAppsRegistry::GetInstance()
{
    static DependentAppsRegistry* registry = new DependentAppsRegistry();
    return *registry;
}

void DependentAppsRegistry::AddDependentApp(const std::wstring& service, const App::ApplicationId& app)
{
    m_dependents[service].insert(app);
}

void DependentAppsRegistry::RemoveDependentApp(const std::wstring& service, const App::ApplicationId& app)
{
    const auto found = m_dependents.find(service);
    if (found != m_dependents.end()) {
        found->second.erase(app);
    }
}

bool DependentAppsRegistry::HasDependentApps(const std::wstring& service) const
{
    const auto found = m_dependents.find(service);
    return found != m_dependents.end() && !found->second.empty();
}
