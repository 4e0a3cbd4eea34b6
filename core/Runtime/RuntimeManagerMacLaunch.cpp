/*
 * Starts the runtime or standalone application an app needs and hands the running process to the
 * monitor. Launch works on the logic thread: it gathers the switches, picks bundle and version
 * from the app's own executable or from the runtimes folder, checks the bundle's signature and
 * starts it. A started process is first given to LaunchedRuntimes, and the handle from there goes
 * to the monitor. Failures after the null check are logged and end in false; the error text is set
 * for a null app alone.
 */
#include "Runtime/RuntimeManagerMac.h"

#include <optional>
#include <utility>

#include "App/AppConfigUrl.h"
#include "App/AppUniqueLogIdProvider.h"
#include "Config/IMasterConfig.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Runtime/LaunchedRuntimes.h"
#include "Runtime/RuntimeMonitor.h"
#include "Runtime/RuntimePathProvider.h"
#include "StandaloneApp/StandaloneApp.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Network/PlatformUrl.h"
#include "Utils/Process/Process.h"
#include "Utils/Security/VerifyAppSignature.h"

namespace QEL {

namespace {

// Number of characters of the app URL's hash that end up in the security realm. Another length
// would give existing standalone applications a different realm name.
constexpr std::size_t kRealmHashLength = 16;

// The bundle to open and the version the monitor is told of.
struct LaunchTarget {
    Base::FilePath bundle;
    Base::FixedVersion version;
};

// For the log line only. Nothing is quoted, so an argument with a space in it looks like two; the
// process itself gets the separate tokens.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments)
{
    std::wstring joined;
    for (const std::wstring& argument : arguments) {
        joined += (joined.empty() ? L"" : L" ") + argument;
    }
    return joined;
}

// An installed standalone application: its bundle (the executable's path
// less Contents/MacOS/<name>) and the runtime version its Info.plist names.
std::optional<LaunchTarget> StandaloneTarget(const Base::FilePath& applicationPath, const std::wstring& prefix)
{
    const auto version = StandaloneApp::GetRuntimeVersionFromInfoPlist(applicationPath);
    if (version.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << prefix << "Failed to obtain runtime version for binary '"
                                          << applicationPath << "': " << version.get_error();
        return std::nullopt;
    }
    // Three steps up from the executable: /apps/Viewer.app/Contents/MacOS/Viewer becomes MacOS,
    // then Contents, then /apps/Viewer.app.
    return LaunchTarget{applicationPath.DirName().DirName().DirName(), version.get_value()};
}

// The runtime bundle of the version in the runtimes folder.
std::optional<LaunchTarget> RuntimeTarget(const Version& version, const std::wstring& prefix)
{
    const std::wstring text = version.ToString();
    LaunchTarget target{
        Base::FilePath::FromWString(Runtime::GetRuntimeInstallationsDir().AsWString() + L"/" + text + L"/Corvane.app"),
        Base::FixedVersion()};
    // An empty version is a warning and not a failure: the target keeps the default FixedVersion,
    // and Launch goes on to the signature check.
    if (text.empty()) {
        QEL_LOG(WARNING, "GENERAL") << prefix << "The version of Runtime process is empty";
        return target;
    }
    const auto fixed = Base::FixedVersion::FromVersion(version);
    // The monitor takes a FixedVersion, so a version that can't be converted stops the launch
    // before anything is started.
    if (fixed.has_error()) {
        QEL_LOG(ERROR, "GENERAL") << prefix << "Could not convert version '" << text
                                  << "'; cannot monitor process: " << fixed.get_error();
        return std::nullopt;
    }
    target.version = fixed.get_value();
    return target;
}

}  // namespace

bool RuntimeManagerMac::Launch(const std::shared_ptr<CorvaneApp>& app, std::wstring& error)
{
    QEL_DCHECK_CALLED_ON_LOGIC_THREAD(m_logicThread);
    if (!app) {
        error = L"Unable to launch an invalid app.";
        return false;
    }
    const std::wstring prefix = GetAppLogPrefix(app->GetAppConfigUrl());
    // Returns true with no process started and nothing monitored, so true does not prove that a
    // runtime is running.
    if (app->GetCommandLineInfo().HasDoNotLaunch()) {
        QEL_LOG(INFO, "GENERAL") << prefix
                                 << "The --do-not-launch flag was specified, won't launch: " << app->GetAppConfigUrl();
        return true;
    }

    RuntimeArgumentsInput input = m_argumentsGenerator.DetermineAppsInput(app);
    if (app->IsUsingFallbackVersion()) {
        input.versionKeyword = app->GetRuntimeVersion().ToString();
    }
    std::vector<std::wstring> arguments = m_argumentsGenerator.GenerateRuntimeArguments(input);

    std::optional<LaunchTarget> target;
    // With an application path the app's own runtime version is not consulted; the version comes
    // from that application's Info.plist.
    if (const std::optional<Base::FilePath> applicationPath = app->GetApplicationPath()) {
        target = StandaloneTarget(*applicationPath, prefix);
        if (target) {
            arguments.push_back(L"--security-realm=standalone_app_" +
                QEL::HashAppConfigUrlWide(app->GetAppConfigUrl()).substr(0, kRealmHashLength));
            arguments.push_back(L"--enable-mesh");
        }
    } else {
        target = RuntimeTarget(app->GetRuntimeVersion(), prefix);
    }
    if (!target) {
        return false;
    }
    // Whatever is on disk now is what starts: the bundle is checked right
    // before each launch.
    const util::VoidOrError verified = Security::VerifyAppSignature(target->bundle, *m_masterConfig);
    if (verified.has_error()) {
        QEL_LOG(ERROR, "RUNTIME_MANAGER") << prefix << "Verification of the signature of the app '" << target->bundle
                                          << "' failed: " << verified.get_error();
        return false;
    }

    QEL_LOG(INFO, "GENERAL") << prefix << "Launching the runtime/application: "
                             << Utils::Network::FileUrlFromPath(target->bundle.AsUTF8());
    QEL_LOG(INFO, "GENERAL") << prefix << "With the following arguments: " << JoinArguments(arguments);
    // The first token is the bundle and not the executable inside it.
    Base::CommandLine::Tokens tokens{target->bundle.AsWString()};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    std::unique_ptr<Base::Process> process = LaunchProcess(Base::CommandLine::FromTokens(tokens), std::nullopt);
    // A failed start still yields a process object, which carries the error message, so the result
    // is judged by IsValid().
    if (!process->IsValid()) {
        QEL_LOG(ERROR, "GENERAL") << prefix << "Failed launching runtime/application with error code: "
                                  << process->GetErrorMessage();
        return false;
    }
    // Ownership moves to LaunchedRuntimes here. process is empty from now on, and the monitor
    // works through the handle.
    const util::SerializableProcessHandle handle = LaunchedRuntimes::Keep(std::move(process));
    RuntimeMonitorFactory::GetForContext()->MonitorProcess(handle, target->version);
    return true;
}

}  // namespace QEL
