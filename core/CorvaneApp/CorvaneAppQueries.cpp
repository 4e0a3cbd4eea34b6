/*
 * Answers questions about one application object, mostly by passing them on: manifest values come
 * from m_appConfig, the address and launch protocol from m_appConfigUrl, and the rest from the
 * object's own fields. The forwarding getters dereference m_appConfig without a check, so the
 * config has to be in place before they are called. The few setters store plain state, except that
 * the load origin follows a strict set and reset order.
 */
#include "CorvaneApp/CorvaneApp.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

std::wstring CorvaneApp::GetAppConfigUrl() const
{
    return m_appConfigUrl.GetUrl();
}

std::wstring CorvaneApp::GetSupportEmail() const
{
    // An address written in the manifest wins. m_supportEmail steps in when the config reports its
    // default address, and if m_supportEmail is empty too, the default is returned after all.
    if (m_appConfig->IsDefaultSupportEmail() && !m_supportEmail.empty()) {
        return m_supportEmail;
    }
    return m_appConfig->GetSupportEmail();
}

std::wstring CorvaneApp::GetUserAppConfigArgs() const
{
    return m_appConfigUrl.GetUserAppConfigArgs(m_commandLineInfo);
}

std::wstring CorvaneApp::GetLastError() const
{
    return m_lastError;
}

StatusCode CorvaneApp::GetStatusCode() const
{
    return m_statusCode;
}

std::shared_ptr<IAppConfig> CorvaneApp::GetAppConfig() const
{
    // Hands out shared ownership of the same config object, not a copy, so a change made through
    // it shows up in the getters here.
    return m_appConfig;
}

std::wstring CorvaneApp::GetAppConfigJson() const
{
    return m_appConfig->GetAppConfigJson();
}

std::wstring CorvaneApp::TakeAppConfigJson()
{
    return m_appConfig->TakeAppConfigJson();
}

std::wstring CorvaneApp::GetManifestRuntimeVersion() const
{
    return m_appConfig->GetRuntimeVersion();
}

std::wstring CorvaneApp::GetRuntimeArguments() const
{
    // Joined without a separator: "--a" and "--b" would give "--a--b", so the extra arguments must
    // bring their own leading space.
    return m_appConfig->GetRuntimeArguments() + m_extraRuntimeArguments;
}

Base::FilePath CorvaneApp::GetCachedConfigPath() const
{
    return m_appConfig->GetCachedConfigPath();
}

std::wstring CorvaneApp::GetUuid() const
{
    return m_appConfig->GetUuid();
}

std::wstring CorvaneApp::GetMinimumQelVersion() const
{
    return m_appConfig->GetMinimumQelVersion();
}

bool CorvaneApp::IsOfflineAccessEnabled() const
{
    return m_appConfig->GetOfflineAccess();
}

// The reference is mutable although the method is const. StartServices() uses this to write
// normalized manifest URLs back into the list, and later callers see them.
std::vector<IAppConfig::ServiceInfo>& CorvaneApp::GetServices() const
{
    return m_appConfig->GetServices();
}

CommandLineInfo CorvaneApp::GetCommandLineInfo() const
{
    return m_commandLineInfo;
}

std::optional<std::wstring> CorvaneApp::GetCommandLineRuntimeArguments() const
{
    // An empty optional means that no arguments were given, which a plain empty string could not
    // tell apart.
    if (!m_commandLineInfo.HasRuntimeArguments()) {
        return std::nullopt;
    }
    return m_commandLineInfo.GetRuntimeArguments();
}

bool CorvaneApp::IsLaunchedFromCvnProtocol() const
{
    return m_appConfigUrl.IsCvnProtocol();
}

Base::FilePath CorvaneApp::GetAppInstallDirectory() const
{
    return m_installDirectory;
}

std::optional<Base::FilePath> CorvaneApp::GetApplicationPath() const
{
    return m_applicationPath;
}

bool CorvaneApp::IsService() const
{
    return m_type == App::Type::Service;
}

bool CorvaneApp::ShouldRelaunchOnClose() const
{
    return m_relaunchOnClose;
}

void CorvaneApp::SetRelaunchOnClose(bool relaunch)
{
    m_relaunchOnClose = relaunch;
}

bool CorvaneApp::WasManifestLoadedFromUrl() const
{
    return m_manifestFromUrl;
}

bool CorvaneApp::RequestsPermissions() const
{
    return m_requestsPermissions;
}

Base::QelValue::Dict CorvaneApp::GetPermissions() const
{
    return m_permissions;
}

void CorvaneApp::SetPermissions(const Base::QelValue::Dict& permissions)
{
    // Replaces the whole dictionary; earlier entries are not merged in.
    m_permissions = permissions;
}

std::wstring CorvaneApp::GetSecurityRealm() const
{
    return m_securityRealm;
}

Version CorvaneApp::GetRuntimeVersion() const
{
    // The version in use, which may differ from the one in GetManifestRuntimeVersion() once the
    // fallback is chosen.
    return m_usingFallback ? m_fallbackVersion : m_runtimeVersion;
}

App::AppDescription CorvaneApp::GetAppDescription() const
{
    // The config URL fills the first two parameters, and the version follows the fallback choice
    // in GetRuntimeVersion().
    return App::AppDescription(GetAppConfigUrl(), GetAppConfigUrl(), GetUuid(), GetRuntimeVersion(), m_securityRealm,
        m_type, m_commandLineInfo);
}

std::optional<Base::QelValue::List> CorvaneApp::GetCodecs() const
{
    return m_codecs;
}

Base::QelValue::List CorvaneApp::GetExtensionServerUrls() const
{
    return m_extensionServerUrls;
}

std::optional<App::LoadOrigin> CorvaneApp::GetLoadOrigin() const
{
    return m_loadOrigin;
}

bool CorvaneApp::IsLoadOriginEqualTo(App::LoadOrigin origin) const
{
    // With no origin set the comparison is false for whichever origin is passed.
    return m_loadOrigin == origin;
}

void CorvaneApp::SetLoadOrigin(App::LoadOrigin origin)
{
    // One load has one origin: ResetLoadOrigin() must come before the next origin is set.
    QEL_ASSERT(!m_loadOrigin);
    m_loadOrigin = origin;
}

void CorvaneApp::ResetLoadOrigin()
{
    // Resetting is valid only after SetLoadOrigin(), so the two calls alternate.
    QEL_ASSERT(m_loadOrigin);
    m_loadOrigin.reset();
}

bool CorvaneApp::IsAppLoggerRegistered() const
{
    return m_log.IsAppLoggerRegistered();
}
