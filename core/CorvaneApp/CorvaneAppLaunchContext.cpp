/*
 * Keeps two facts about the launch; the load context's assertion must run before the new value
 * overwrites the old.
 */
#include "CorvaneApp/CorvaneApp.h"

#include "Utils/Assert/QelAsserts.h"

void CorvaneApp::SetLaunchedByLaunchApps(bool launchedByLaunchApps)
{
    m_launchedByLaunchApps = launchedByLaunchApps;
}

void CorvaneApp::SetAppLoadContext(const std::optional<std::wstring>& appLoadContext)
{
    QEL_ASSERT(!m_appLoadContext);
    m_appLoadContext = appLoadContext;
}
