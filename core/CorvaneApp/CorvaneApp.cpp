/*
 * Prepares an app for launch from its manifest URL: finds its path, gathers extra runtime
 * arguments, loads the configuration, follows an override to another manifest and creates the
 * install directory. All of this happens in the constructor, which cannot return a result, so
 * failures are kept in m_lastError and m_statusCode for the caller to check. InitializeAppConfig
 * drives the loading and may replace m_appConfigUrl, m_installDirectory and m_appConfig, so the
 * order of steps around it matters. Logging calls are passed on to m_log.
 */
#include "CorvaneApp/CorvaneApp.h"

#include <string_view>

#include "App/AppConfig.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Config/MasterConfig.h"
#include "DesktopOwnerSettings/ExtensionsPolicyResolver.h"
#include "Interfaces/ApplicationsController.h"
#include "Models/IQELCache.h"
#include "Runtime/RuntimeManagerGetter.h"
#include "StandaloneApp/StandaloneAppRegistry.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/DirectoriesCleaner.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Common/Common.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PlatformPaths.h"
#include "Utils/Process/ProcessUtils.h"

namespace {

// Characters that would let a value end its quotes, start another switch or
// be expanded by the argument parser become their escapes as URL text.
std::wstring EncodeRuntimeArgumentValue(const std::wstring& value)
{
    // Characters added here must stay below 0x100, because the high digit is looked up with c >> 4
    // in a table of 16. '%' is not in the set and passes through unchanged.
    constexpr std::wstring_view kEscaped = L" \"$\\";
    constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";
    std::wstring encoded;
    for (const wchar_t c : value) {
        if (kEscaped.find(c) == std::wstring_view::npos) {
            encoded += c;
            continue;
        }
        encoded += L'%';
        // For '$' (0x24) the two digits are 2 and 4, which gives "%24"; a blank becomes "%20".
        encoded += kHexDigits[c >> 4];
        encoded += kHexDigits[c & 0xF];
    }
    return encoded;
}

}  // namespace

CorvaneApp::CorvaneApp(const QEL::AppConfigUrl& appConfigUrl, const LoadCallbackFn& loadCallback,
    const CommandLineInfo& commandLineInfo, App::Type type, const CorvaneAppHost& host,
    CreateAppConfigCallback createAppConfigCallback)
    : m_host(host),
      m_appConfigUrl(appConfigUrl),
      m_installDirectory(QEL::GetAppInstallDirectory(appConfigUrl.GetUrl())),
      m_commandLineInfo(commandLineInfo),
      m_createAppConfigCallback(std::move(createAppConfigCallback)),
      m_loadCallback(loadCallback),
      m_type(type),
      m_log(*this, m_host)
{
    QEL_ASSERT(m_host.registry);
    QEL_ASSERT(m_host.analyticsCollector);

    // A path given on the command line wins over the registry. A failed registry lookup is only
    // logged, and construction goes on without a path.
    const std::optional<std::wstring> applicationPath =
        Base::CommandLine::FromTokens(m_commandLineInfo.GetArgv()).GetSwitchValue(L"--application-path");
    if (applicationPath) {
        m_applicationPath = Base::FilePath::FromWString(*applicationPath);
    } else if (m_host.registry) {
        const auto installed = StandaloneApp::GetInstalledApplicationPath(GURL(GetAppConfigUrl()), *m_host.registry);
        if (installed.has_error()) {
            QEL_LOG(ERROR, "CORVANE_APP")
                << "Failed to get app path for the manifest '" << GetAppConfigUrl() << "': " << installed.get_error();
        } else {
            m_applicationPath = installed.get_value();
        }
    }

    if (QEL::RuntimeManagerGetter* getter = QEL::RuntimeManagerGetterFactory::GetForContext()) {
        m_runtimeManager = getter->GetRuntimeManager();
    }
    if (m_commandLineInfo.HasSupportEmail()) {
        m_supportEmail = m_commandLineInfo.GetSupportEmail();
    }
    // Left out when empty, because AppendRuntimeArgument would otherwise add the switch without a
    // value.
    const std::wstring userAppConfigArgs = GetUserAppConfigArgs();
    if (!userAppConfigArgs.empty()) {
        AppendRuntimeArgument(L"--user-app-config-args", userAppConfigArgs);
    }
    std::wstring uniqueLogId;
    if (App::AppUniqueLogIdProvider* provider = App::AppUniqueLogIdProviderFactory::GetForContext()) {
        // Asked for before the configuration is loaded, so the id belongs to the URL the app was
        // started with, even if an override replaces that URL later.
        uniqueLogId = provider->GetUniqueLogId(m_appConfigUrl);
    }
    // Added even without an id; an empty value gives the bare switch.
    AppendRuntimeArgument(L"--log-app-unique-id", uniqueLogId);

    // The reason has been recorded by then, so nothing more is needed here. The object remains,
    // but without an install directory made or codecs read.
    if (!InitializeAppConfig()) {
        return;
    }
    if (m_statusCode != StatusCode::UnknownAppLoadFailure) {
        return;
    }
    std::wstring error;
    // Has to be read after InitializeAppConfig, which settles the final directory, and before the
    // creation below, after which the path would exist in either case.
    m_installDirectoryMadeHere = !Base::PathExists(m_installDirectory);
    if (!Utils::Common::CreateDirectoryIfNeeded(m_installDirectory, &error)) {
        RecordFailure(
            L"Unable to create app install directory. Error: " + error, StatusCode::FailedToCreateAppInstallDir);
        return;
    }
    m_appConfig->SaveJSONToCache();
    m_codecs = RetrieveCodecs(m_appConfig);
    m_extensionServerUrls = ExtensionsPolicyResolver::ResolveExtensionServerUrls(
        m_appConfig->GetExtensions(), RetrieveExtensionServerUrls(m_appConfig));
}

CorvaneApp::~CorvaneApp() = default;

// Returns false in every case, so that a bool function can record and fail in one statement. A
// later failure replaces an earlier one.
bool CorvaneApp::RecordFailure(const std::wstring& error, StatusCode status)
{
    m_lastError = error;
    m_statusCode = status;
    return false;
}

// Follows the current manifest URL, so messages logged after an override carry the new app's
// prefix.
std::wstring CorvaneApp::LogPrefix() const
{
    return GetAppLogPrefix(m_appConfigUrl);
}

void CorvaneApp::RegisterAppLogger()
{
    m_log.RegisterAppLogger();
}

void CorvaneApp::UnregisterAppLogger(const std::wstring& reason)
{
    m_log.UnregisterAppLogger(reason);
}

void CorvaneApp::SetAppLoggerUserName(const std::wstring& userName)
{
    m_log.SetAppLoggerUserName(userName);
}

void CorvaneApp::SendApplicationLog(
    const std::wstring& reason, const std::optional<EndpointId>& endpoint, const std::wstring& messageId)
{
    m_log.SendApplicationLog(reason, endpoint, messageId);
}

CorvaneApp::EncryptStringResult CorvaneApp::EncryptString(const std::string& plain, const std::string& publicKey) const
{
    return m_log.EncryptString(plain, publicKey);
}

// Each argument brings its own leading blank, so the text can be appended to others as it is:
// "--x" with the value "a b" adds ` --x="a%20b"`. Only the value is escaped; the name must be
// plain switch text. An empty name drops the value with it.
void CorvaneApp::AppendRuntimeArgument(const std::wstring& name, const std::wstring& value)
{
    if (name.empty()) {
        return;
    }
    m_extraRuntimeArguments += L" " + name;
    if (!value.empty()) {
        m_extraRuntimeArguments += L"=\"" + EncodeRuntimeArgumentValue(value) + L"\"";
    }
}

// Loads the configuration once, or twice if the manifest names an override. The second load is
// told not to parse overrides, so one override cannot lead to another.
bool CorvaneApp::InitializeAppConfig()
{
    if (!CreateAndLoadAppConfig(true)) {
        return false;
    }
    if (m_appConfig->HasOverrideConfigUrl()) {
        // Saved before m_appConfigUrl changes, for the app check here and for the new
        // configuration, which is told which URL it replaced.
        const std::wstring overriddenUrl = GetAppConfigUrl();
        if (!m_host.controller->GetApp(overriddenUrl)) {
            // Has to run while m_installDirectory still names the first app's folder. It is
            // skipped when the controller has an app under that URL, whose folder may be in use.
            RemoveOverriddenInstallDirectory();
        }
        // The override's URL and directory are both read from the first configuration, so reset
        // has to come after them.
        m_appConfigUrl = QEL::AppConfigUrl(m_appConfig->GetOverrideConfigUrl());
        m_installDirectory = m_appConfig->GetOverrideAppDirectory();
        m_appConfig.reset();
        if (!CreateAndLoadAppConfig(false)) {
            return false;
        }
        m_appConfig->SetOverriddenAppConfigUrl(overriddenUrl);
    }

    const bool offlineAccess = m_appConfig->GetOfflineAccess();
    // Stored only once any override is settled, so that the cache entries go under the final
    // manifest URL.
    m_host.cache->SetOfflineAccessEnabled(GetAppConfigUrl(), offlineAccess);
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Saving support email: " << GetSupportEmail()
                             << "; and offlineAccessEnabled: " << (offlineAccess ? 1 : 0) << "; to cache";
    const std::wstring qelFallbackUrl = m_appConfig->GetQelFallbackUrl();
    // An empty fallback URL leaves an earlier cached one in place.
    if (!qelFallbackUrl.empty()) {
        m_host.cache->SetQelFallbackUrl(GetAppConfigUrl(), qelFallbackUrl);
    }
    // One save after both settings writes them out together.
    m_host.cache->Save();

    const Utils::Process::ProcessUtils::ArgumentMap arguments =
        Utils::Process::ProcessUtils::ParseArgumentsString(m_appConfig->GetRuntimeArguments());
    const auto realm = arguments.find(L"--security-realm");
    if (realm != arguments.end()) {
        // The parsed value can still carry the quotes of the argument text: "realm" in quotes
        // becomes realm. Without the switch, m_securityRealm is not touched.
        m_securityRealm = TrimString(realm->second, L"\"", TrimPositions::TRIM_ALL);
    }
    return true;
}

// The install directory is removed only where it lies inside the apps folder
// once links and ".." are resolved; without a known apps folder nothing is.
void CorvaneApp::RemoveOverriddenInstallDirectory()
{
    Base::DirectoriesCleaner cleaner;
    cleaner.AddAllowedFolder(Paths::GetAppsDirectoryPath());
    cleaner.AddDirectory(m_installDirectory, false);
    const util::VoidOrError removed = cleaner.Clean();
    // A failed removal is logged and no more, so a leftover folder does not stop the override from
    // loading.
    if (removed.has_error()) {
        QEL_LOG(ERROR, "CORVANE_APP") << LogPrefix() << "Failed to remove the app's install directory '"
                                      << m_installDirectory << "': " << removed.get_error();
    }
}

// Replaces m_appConfig and the values taken from it, so after an override they describe the second
// manifest. The callback must return a configuration, as the pointer is used unchecked.
bool CorvaneApp::CreateAndLoadAppConfig(bool parseOverride)
{
    m_appConfig = m_createAppConfigCallback(m_installDirectory, m_appConfigUrl, parseOverride);
    std::wstring error;
    if (!m_appConfig->Load(error, true)) {
        return RecordFailure(error, StatusCode::FailedToReadAppConfig);
    }
    m_manifestFromUrl = m_appConfig->WasManifestLoadedFromUrl();
    m_requestsPermissions = m_appConfig->HasEffectivePermissions();

    const std::wstring name = m_appConfig->GetName();
    // The name is known only after loading, so the configuration is created with the earlier
    // directory and the named one takes over here. An invalid name is no failure: the directory
    // stays as it was.
    if (QEL::IsValidAppName(name)) {
        m_installDirectory = QEL::GetNamedAppInstallDirectory(GetAppConfigUrl(), name);
    } else {
        QEL_LOG(WARNING, "VERBOSE")
            << LogPrefix() << "App name: " << name
            << "; does not meet requirements for a valid app name (must contain only"
            << " alphanumeric characters, spaces, underscores, or dashes and be between 1 and 32 characters "
               "inclusive); app directory name"
            << " will remain as its hash: " << m_installDirectory.BaseName();
    }
    return true;
}

// Returns an object even when loading failed, so a non-null pointer says nothing about success.
// The lambda supplies the real CreateAppConfig; the constructor accepts any other callback of that
// shape.
std::shared_ptr<CorvaneApp> CreateCorvaneApp(const QEL::AppConfigUrl& appConfigUrl,
    const CorvaneApp::LoadCallbackFn& loadCallback, const CommandLineInfo& commandLineInfo, App::Type type,
    const CorvaneAppHost& host)
{
    return std::make_shared<CorvaneApp>(appConfigUrl, loadCallback, commandLineInfo, type, host,
        [](const Base::FilePath& installDirectory, const QEL::AppConfigUrl& url, bool parseOverride) {
            return CreateAppConfig(installDirectory, url, parseOverride);
        });
}
