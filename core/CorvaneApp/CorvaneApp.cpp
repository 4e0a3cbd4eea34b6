#include "CorvaneApp/CorvaneApp.h"

#include "Utils/Log/QelLog.h"

CorvaneApp::CorvaneApp(const QEL::AppConfigUrl& appConfigUrl, const CommandLineInfo& commandLineInfo, App::Type type)
    : m_appConfigUrl(appConfigUrl), m_commandLineInfo(commandLineInfo), m_type(type)
{
}

CorvaneApp::~CorvaneApp() = default;

std::wstring CorvaneApp::GetAppConfigUrl() const
{
    return m_appConfigUrl.GetUrl();
}

std::wstring CorvaneApp::GetSupportEmail() const
{
    return m_supportEmail;
}

std::wstring CorvaneApp::GetLastError() const
{
    return m_lastError;
}

StatusCode CorvaneApp::GetStatusCode() const
{
    return m_statusCode;
}

std::optional<App::LoadOrigin> CorvaneApp::GetLoadOrigin() const
{
    return m_loadOrigin;
}

bool CorvaneApp::IsLoadOriginEqualTo(App::LoadOrigin origin) const
{
    return m_loadOrigin == origin;
}

void CorvaneApp::SetLoadOrigin(App::LoadOrigin origin)
{
    m_loadOrigin = origin;
}

void CorvaneApp::ResetLoadOrigin()
{
    m_loadOrigin.reset();
}

bool CorvaneApp::IsAppLoggerRegistered() const
{
    return m_appLoggerRegistered;
}

void CorvaneApp::UnregisterAppLogger(const std::wstring& /*reason*/)
{
    if (!m_appLoggerRegistered) {
        QEL_LOG(INFO, "VERBOSE") << L"UnregisterAppLogger" << L"; App logger already unregistered";
    }
}
