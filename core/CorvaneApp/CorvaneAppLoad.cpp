/*
 * Takes an application from its loaded manifest to a launched runtime or a failure report.
 * StartLoad runs StartLoadWork, which goes in a fixed order through the standalone application,
 * certification, the fallback version, the runtime version and the install, later steps reading
 * members that earlier ones set. ContinueLoad then asks the security gate and launches; it is
 * reached from the load itself or from an install completion. Both sides take m_loadMutex, and
 * m_loadReported tells them that a failure has already gone out. ReportLoad is the single way to
 * the load callback.
 */
#include "CorvaneApp/CorvaneApp.h"

#include "Config/MasterConfig.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherFactory.h"
#include "Utils/Log/QelLog.h"

void CorvaneApp::StartLoad()
{
    // Error text left by construction skips the work, so that failure is reported with the status
    // recorded then.
    if (m_lastError.empty() && StartLoadWork()) {
        return;
    }
    // An install completion may already have reported from inside StartLoadWork; a second report
    // would call the callback twice.
    if (!m_loadReported) {
        ReportLoad(false);
    }
}

// Runs with m_loadMutex held when reached through ContinueLoad or a completion, and without it
// from StartLoad.
void CorvaneApp::ReportLoad(bool launched)
{
    // The launch has ended: what its load read for it goes. A load that
    // failed before the configuration was made has none.
    if (m_appConfig) {
        m_appConfig->ReleaseLoadedText();
    }
    m_loadCallback(shared_from_this(), launched);
}

bool CorvaneApp::StartLoadWork()
{
    // Recursive, because Install can call the completion on this same thread; a completion from
    // another thread waits until this function returns.
    const std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (!MaybeInstallOrUpdateStandaloneApp()) {
        return false;
    }
    if (!InitializeCertifiedAppInfo()) {
        return false;
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "App will use the following assets URL: " << GetRuntimeAssetsUrl();
    // Must precede the install, whose failure handling depends on m_fallbackRegistered.
    RegisterFallbackVersion();
    if (!ResolveRuntimeVersion(ChooseRuntimeVersion())) {
        return false;
    }

    // Set when the observer has continued the load with the fallback version.
    bool continued = false;
    // A standalone application skips the install, whatever version was resolved.
    if (!m_applicationPath && !m_runtimeManager->IsInstalled(m_runtimeVersion)) {
        std::wstring error;
        if (!m_runtimeManager->Install(GetRuntimeAssetsUrl(), m_runtimeVersion, error, shared_from_this())) {
            if (!m_fallbackRegistered) {
                // A failure the observer has reported keeps the status it
                // chose (a cancel keeps 318); any other is reported by
                // StartLoad.
                if (!m_loadReported) {
                    RecordFailure(error, StatusCode::FailedToInstallRuntime);
                }
                return false;
            }
            continued = true;
        }
    }
    QEL_LOG(INFO, "GENERAL") << LogPrefix() << "App load has successfully started for: " << GetAppConfigUrl();
    // After the observer has continued, going on here as well would launch and report a second
    // time.
    if (!continued) {
        ContinueLoad();
    }
    return true;
}

bool CorvaneApp::InitializeCertifiedAppInfo()
{
    m_certificationService = m_host.makeCertificationService(m_appConfig);
    m_certificationService->Start();
    // Blocks until the verdict is there, even for an application that asked for nothing and passes
    // whatever the answer.
    const QEL::CertifiedAppInformation::CertifiedInfo info = m_certificationService->WaitForCertifiedInfo();

    const bool banner = m_appConfig->ShouldDisplayCertifiedInstallBanner();
    // Only the banner makes the verdict binding: with the app-directory settings alone an
    // uncertified application still runs.
    if (!banner && !m_appConfig->GetEnableAppDirectorySettings()) {
        return true;
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "App wishes to display the certified install banner.";
    if (!banner || info.isCertified) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "App successfully certified.";
        return true;
    }
    const std::wstring name = m_appConfig->GetName();
    return RecordFailure(name + L" is an Corvane Certified Application. Verification of " + name +
            L" failed and the application will not be run.",
        StatusCode::FailedToCertifyApp);
}

std::wstring CorvaneApp::GetRuntimeAssetsUrl() const
{
    const std::wstring manifestAssetsUrl = m_appConfig->GetRuntimeAssetsUrl();
    // An empty manifest URL also falls through to the program's URL, even when that one was not
    // configured.
    if (!m_host.isAssetsUrlConfigured && !manifestAssetsUrl.empty()) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix()
                                 << "Using runtime assets url specified in app config: " << manifestAssetsUrl;
        return manifestAssetsUrl;
    }
    return m_host.assetsUrl;
}

void CorvaneApp::RegisterFallbackVersion()
{
    const std::wstring text = m_appConfig->GetRuntimeFallbackVersion();
    if (text.empty()) {
        return;
    }
    // A fallback must be a fixed version that is already installed, since it is not downloaded
    // later. "x" fails to parse, while "20" parses but is refused unless installed. A refusal is
    // only logged and the load goes on without a fallback.
    m_fallbackVersion = Version(text);
    if (!m_fallbackVersion.IsValid()) {
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix() << "Runtime fallback version: " << text
                                  << " is invalid, it must be a fixed runtime version.";
    } else if (!m_runtimeManager || !m_runtimeManager->IsInstalled(m_fallbackVersion)) {
        QEL_LOG(WARNING, "VERBOSE") << LogPrefix() << "Runtime fallback version: " << text
                                    << " is not installed, unable to use it as a fallback.";
    } else {
        m_fallbackRegistered = true;
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Runtime fallback version: " << text
                                 << " is registered as a fallback.";
    }
}

// The manifest's runtime version, unless the process command line or the
// global configuration names one for a load that takes overrides.
std::wstring CorvaneApp::ChooseRuntimeVersion() const
{
    const std::wstring manifestVersion = m_appConfig->GetRuntimeVersion();
    // These two origins keep the manifest's version even when both overrides are set.
    if (m_loadOrigin == App::LoadOrigin::FallbackResolverManifestAssesment ||
        m_loadOrigin == App::LoadOrigin::RuntimeHealthCheckFromCommandLine) {
        return manifestVersion;
    }
    if (m_loadOrigin == App::LoadOrigin::LaunchAppApiCall) {
        const std::unique_ptr<App::AppManifest> manifest = m_appConfig->GetAppManifest();
        // A launch-app call keeps the manifest's version only if the manifest lists fallback
        // manifests; otherwise the overrides below apply.
        if (manifest && !manifest->GetFallbackManifestURLs().empty()) {
            return manifestVersion;
        }
    }
    if (m_host.processCommandLine->HasRuntimeVersion()) {
        const std::wstring version = m_host.processCommandLine->GetRuntimeVersion();
        QEL_LOG(DEBUG, "VERBOSE") << LogPrefix() << "Using runtime version: " << version << " set by the command line";
        return version;
    }
    const std::wstring configured = m_host.masterConfig->GetRuntimeVersion();
    if (!configured.empty()) {
        QEL_LOG(DEBUG, "VERBOSE") << LogPrefix() << "Using runtime version: " << configured
                                  << " set by the master config";
        return configured;
    }
    return manifestVersion;
}

// Without a runtime manager no version resolves: the load cannot go on.
bool CorvaneApp::ResolveRuntimeVersion(const std::wstring& versionText)
{
    if (!m_runtimeManager) {
        Log::NotAvailable("QEL::RuntimeManager");
        return RecordFailure(L"Not available: QEL::RuntimeManager", StatusCode::FailedToResolveRuntimeVersion);
    }
    std::wstring error;
    const FuzzyVersion fuzzy(versionText);
    // A pattern such as "20.*" goes to the matcher, which writes m_runtimeVersion itself; an exact
    // version or a channel name such as "stable" goes to the runtime manager below.
    if (fuzzy.IsFuzzy()) {
        Utils::FuzzyVersionMatcher* matcher = Utils::FuzzyVersionMatcherFactory::GetForContext();
        if (!matcher->Match(GetRuntimeAssetsUrl(), fuzzy, m_runtimeVersion, error)) {
            return RecordFailure(error, StatusCode::FailedToMatchFuzzyVersion);
        }
        return true;
    }
    m_runtimeVersion = m_runtimeManager->ResolveVersion(
        GetRuntimeAssetsUrl(), versionText, m_appConfig->GetForceLatest(), error, m_applicationPath.has_value());
    // The manager signals failure through an invalid version, with the reason in the error text.
    if (!m_runtimeVersion.IsValid()) {
        return RecordFailure(error, StatusCode::FailedToResolveRuntimeVersion);
    }
    return true;
}

void CorvaneApp::ContinueLoad()
{
    OnInstallStageChanged(2, std::wstring());
    // With the do-not-launch switch the gate is not asked, yet LaunchRuntime still runs. A refusal
    // returns silently because IsAppSecure has already reported it.
    if (!m_host.processCommandLine->HasDoNotLaunch() && !IsAppSecure()) {
        return;
    }
    LaunchRuntime();
}

bool CorvaneApp::IsAppSecure()
{
    if (m_host.isAppSecure(shared_from_this(), m_appConfig)) {
        return true;
    }
    // Appended, not assigned, so the text starts with a blank when nothing was recorded before.
    m_lastError += L" This app does not have permission to launch on this desktop.";
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << m_lastError;
    m_statusCode = StatusCode::AppIsNotOnWhiteList;
    ReportLoad(false);
    return false;
}

void CorvaneApp::LaunchRuntime()
{
    bool launched = m_runtimeManager->Launch(shared_from_this(), m_lastError);
    // One retry at most: the flag makes GetRuntimeVersion answer the fallback version, and it also
    // blocks the retry when a failed install has already switched to the fallback.
    if (!launched && m_fallbackRegistered && !m_usingFallback) {
        m_usingFallback = true;
        launched = m_runtimeManager->Launch(shared_from_this(), m_lastError);
    }
    if (!launched) {
        m_statusCode = StatusCode::FailedToLaunchApp;
    }
    ReportLoad(launched);
}

void CorvaneApp::SetLoadError(const std::wstring& error, StatusCode status)
{
    // Marks the failure as reported before it is, so the caller must follow with ReportLoad:
    // StartLoad and later completions then stay silent.
    m_loadReported = true;
    m_lastError = error;
    m_statusCode = status;
}

StatusCode CorvaneApp::OnRuntimeInstallProgress(std::int64_t /*downloaded*/, std::int64_t /*total*/)
{
    // Takes the install mutex, not the load mutex, so progress from another thread is not held up
    // while the load waits in Install.
    const std::lock_guard<std::recursive_mutex> lock(m_installMutex);
    return StatusCode::Success;
}

void CorvaneApp::OnRuntimeInstallComplete(const Version& /*version*/, bool success, bool userDidCancel,
    Base::FilePath /*path*/, const std::wstring& errorMessage)
{
    const std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    // A completion that arrives after a reported failure must not restart the load.
    if (m_loadReported) {
        return;
    }
    if (!success) {
        // A registered fallback takes over after any failed install, a cancel included; without
        // one the load ends here.
        if (!m_fallbackRegistered) {
            SetLoadError(
                errorMessage, userDidCancel ? StatusCode::UserCanceledInstall : StatusCode::FailedToInstallRuntime);
            ReportLoad(false);
            return;
        }
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Installation of runtime " << m_runtimeVersion.ToString()
                                 << " failed. A valid fallback of " << m_appConfig->GetRuntimeFallbackVersion()
                                 << " will be used instead.";
        // Set before ContinueLoad, so the launch already sees the fallback version.
        m_usingFallback = true;
    }
    ContinueLoad();
}

StatusCode CorvaneApp::OnRuntimeAssetsInstallProgress(std::int64_t /*downloaded*/, std::int64_t /*total*/)
{
    const std::lock_guard<std::recursive_mutex> lock(m_installMutex);
    return StatusCode::Success;
}

void CorvaneApp::OnRuntimeAssetsInstallComplete(bool success, bool userDidCancel, const std::wstring& errorMessage)
{
    const std::lock_guard<std::recursive_mutex> lock(m_loadMutex);
    if (m_loadReported) {
        return;
    }
    // A cancel counts as failure even together with success, and the fallback version is not tried
    // for assets.
    if (success && !userDidCancel) {
        ContinueLoad();
        return;
    }
    SetLoadError(
        errorMessage, userDidCancel ? StatusCode::UserCanceledInstall : StatusCode::FailedToInstallRuntimeAssets);
    ReportLoad(false);
}

// Does nothing with the stage, though ContinueLoad calls it too.
void CorvaneApp::OnInstallStageChanged(int /*stage*/, const std::wstring& /*text*/) { }
