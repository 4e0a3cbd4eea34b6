/*
 * Puts the running program bundle into the configured install directory and hands over to the
 * installed copy. SetQelInstallDirectory must have filled m_qelInstallDirectory before
 * SelfInstallAndRegisterProtocols runs, since that method derives both the handler directory and
 * the copy target from it. The real work then passes to SelfInstallToDirectory, which asks
 * ShouldOverwriteExistingQELBinary whether to copy, swaps the bundle in, and either stops there or
 * launches the target. The StatusCode that comes back decides whether this process goes on:
 * Success continues the start, while any other value ends it in InitInstance.
 */
#include "CorvaneQEL.h"

#include <string>
#include <utility>

#include "StartUp/StartUpUtil.h"
#include "Utils/Application/ApplicationVersion.h"
#include "Utils/Base/CommandLine.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/FileSystem/SwapInBundle.h"
#include "Utils/Log/QelLog.h"
#include "Utils/Paths/PathProviderFactory.h"
#include "Utils/Paths/PlatformPaths.h"

namespace {

// Added to the child's arguments when the installed copy is launched. A process that already
// carries it refuses to launch another, which stops an endless chain of launches.
constexpr const wchar_t* kLaunchedAfterSelfInstallSwitch = L"--launched-after-self-install";

// The path type's stream form: in double quotes, '&' escaping.
boost::filesystem::path Quoted(const Base::FilePath& path)
{
    return path.AsBoostPath();
}

}  // namespace

// Runs at the end of InitConfig: the configured value needs m_masterConfig to be initialized, and
// the fallback needs the path provider to be set up.
void CorvaneQEL::SetQelInstallDirectory()
{
    Base::FilePath directory = Base::FilePath::FromWide(m_masterConfig.GetQelInstallDirectory());
    if (directory.empty()) {
        directory = Paths::PathProviderFactory::GetForContext()->Get(Paths::Path::DEFAULT_QEL_INSTALL_DIR);
        QEL_LOG(INFO, "GENERAL") << "qelInstallDirectory not specified, defaulting to " << Quoted(directory);
    }
    m_qelInstallDirectory = directory.value();
}

// Success means this process should carry on as the running program. SelfInstalled means its job
// is done, because the copy is in place or the installed bundle has been launched, and the caller
// returns that as the exit status.
StatusCode CorvaneQEL::SelfInstallAndRegisterProtocols()
{
    const CommandLineInfo& commandLine = *CommandLineInfo::Get();
    if (commandLine.HasDisableSelfInstall()) {
        QEL_LOG(INFO, "VERBOSE") << "Skipping self-install";
        return StatusCode::Success;
    }

    const Base::FilePath installDirectory(m_qelInstallDirectory);
    const std::wstring handlerLocation = m_masterConfig.GetProtocolHandlerLocation();
    const Base::FilePath handlerDirectory =
        handlerLocation.empty() ? installDirectory : Base::FilePath::FromWide(handlerLocation);
    // A failed registration is only logged. The installation goes on, and the returned status does
    // not show it. The handler directory is the install directory unless the configuration names
    // another one.
    if (const util::VoidOrError registered = m_osProtocolsStorageDriver->RegisterCvnLinksHandler(handlerDirectory);
        registered.has_error()) {
        QEL_LOG(ERROR, "SELF_INSTALL") << "Failed to register cvn links handler: " << registered.get_error();
    }

    const Base::FilePath source =
        Paths::PathProviderFactory::GetForContext()->Get(Paths::Path::THIS_QEL_APPLICATION_PATH);
    const Base::FilePath target = installDirectory.Append(Paths::GetQelBundleFileName());

    AnalyticsEvent event(L"selfInstall", AnalyticsEvent::kQelEventTopic);
    const bool onlySelfInstall = commandLine.HasOnlySelfInstall();
    // Install info counts only together with the only-self-install switch; in an ordinary start it
    // is neither logged nor sent.
    const bool hasInstallInfo = onlySelfInstall && commandLine.HasInstallInfo();
    if (hasInstallInfo) {
        Base::QelValue::Dict installInfo = commandLine.GetInstallInfo();
        QEL_LOG(INFO, "VERBOSE") << "Install info JSON payload:\n" << installInfo;
        event.SetValue(L"installInfo", Base::QelValue(std::move(installInfo)));
    }

    // The program already runs from the target, so there is nothing to copy. Trailing separators
    // are removed first, so that ".../CorvaneQEL.app/" and ".../CorvaneQEL.app" compare as equal.
    if (source.StripTrailingSeparators() == target.StripTrailingSeparators()) {
        // Without install info the event would carry nothing here, so it is queued only when there
        // is some.
        if (hasInstallInfo) {
            m_analyticsManager->QueueAnalyticsEvent(event);
        }
        // An ordinary start goes on from here, whereas a run asked only to install has to end,
        // which SelfInstalled brings about.
        if (!onlySelfInstall) {
            return StatusCode::Success;
        }
        QEL_LOG(INFO, "VERBOSE") << "QEL already installed in correct directory.";
        return StatusCode::SelfInstalled;
    }

    event.SetValue(L"startSelfInstall", Base::QelValue(Utils::Common::TimeUtils::GetCurrentUtcTimestamp()));
    std::wstring error;
    const StatusCode result = SelfInstallToDirectory(source, installDirectory, onlySelfInstall, error);
    if (result == StatusCode::SelfInstallFailed || result == StatusCode::ChildProcessStartFailure) {
        QEL_LOG(ERROR, "SELF_INSTALL") << "Self-installation failed: " << error;
    }
    // Set and queued for failures too, so the event reports each attempt that got as far as
    // SelfInstallToDirectory.
    event.SetValue(L"status", Base::QelValue(static_cast<int>(result)));
    m_analyticsManager->QueueAnalyticsEvent(event);
    return result;
}

// On failure the reason is left in error as well as in the log; on success error is not touched.
// The installed copy is launched even when it was kept rather than replaced, because a kept copy
// is the one meant to run.
StatusCode CorvaneQEL::SelfInstallToDirectory(
    const Base::FilePath& source, const Base::FilePath& installDirectory, bool onlySelfInstall, std::wstring& error)
{
    // Keeps the log line and the caller's error text identical, and returns the status so that a
    // failing branch can end in one statement.
    const auto fail = [&error](StatusCode status, const std::string& text) {
        QEL_LOG(ERROR, "GENERAL") << text;
        error = base::UTF8ToWide(text);
        return status;
    };

    QEL_LOG(INFO, "GENERAL") << "QEL self installing self to " << Quoted(installDirectory);
    const Base::FilePath target = installDirectory.Append(Paths::GetQelBundleFileName());

    if (!Base::PathExists(installDirectory)) {
        if (const util::VoidOrError created = Base::CreateDirectory(installDirectory); created.has_error()) {
            return fail(StatusCode::SelfInstallFailed,
                "QEL self install failed when creating install directory " + installDirectory.value() +
                    "; error: " + created.get_error());
        }
    }

    // Keeping the existing copy is not a failure: control falls through to the same completion or
    // launch steps as after a copy.
    if (!ShouldOverwriteExistingQELBinary(target)) {
        QEL_LOG(INFO, "VERBOSE") << "Not overwriting current QEL version";
    } else {
        QEL_LOG(INFO, "VERBOSE") << "Overwriting existing qel: " << target;
        // The installed bundle is exchanged whole for a copy made beside it,
        // so the target holds one whole bundle at every moment; the old one
        // goes with the swap's result.
        const auto swapped = Base::SwapInBundle(source, target, Base::BundleTransfer::Copy);
        if (swapped.has_error()) {
            const StatusCode status = fail(StatusCode::SelfInstallFailed,
                "QEL self install failed when trying to copy itself to " + target.value() +
                    "; Error: " + swapped.get_error().text);
            // Filled when putting the old bundle back failed as well. It is logged separately,
            // while error keeps the cause of the first failure.
            if (!swapped.get_error().restoreError.empty()) {
                QEL_LOG(ERROR, "VERBOSE") << "Failed to moved exe file back to install dir "
                                          << "after failed self installation: " << swapped.get_error().restoreError;
            }
            return status;
        }
    }

    if (onlySelfInstall) {
        QEL_LOG(INFO, "GENERAL") << "Self-install complete";
        return StatusCode::SelfInstalled;
    }

    // A copy is taken, so the switch appended below reaches the child only and this process's own
    // command line stays as it was.
    Base::CommandLine commandLine = *Base::CommandLine::ForCurrentProcess();
    // This process was itself launched after a self-install and yet is not running from the
    // target. Launching again would repeat the same situation, so it gives up.
    if (commandLine.HasSwitch(kLaunchedAfterSelfInstallSwitch)) {
        return fail(StatusCode::ChildProcessStartFailure,
            "QEL tried to launch second time after self install. Install QEL path: " + target.value() +
                "'. Current QEL path: '" + source.value() + "'.");
    }
    commandLine.AppendSwitch(kLaunchedAfterSelfInstallSwitch);
    QEL_LOG(INFO, "GENERAL") << "Launching QEL from " << target;
    // The binary is left out of the tokens because the child is started from target, not from this
    // process's path.
    if (!LaunchChildProcess(target, installDirectory, commandLine.AsTokens(Base::CommandLine::WithBinary::No))) {
        return fail(
            StatusCode::ChildProcessStartFailure, "QEL self install failed when trying to launch " + target.value());
    }
    return StatusCode::SelfInstalled;
}

bool CorvaneQEL::ShouldOverwriteExistingQELBinary(const Base::FilePath& target)
{
    if (!Base::PathExists(target)) {
        QEL_LOG(INFO, "VERBOSE") << "No QEL installed in: " << target << " yet, copying self there.";
        return true;
    }
    Version existing;
    if (!existing.GetFileVersion(target)) {
        QEL_LOG(INFO, "VERBOSE") << "Could not determine other QEL binary's version. Going to overwrite it";
        return true;
    }
    const Version own = Utils::Application::GetApplicationVersion();

    if (own > existing) {
        QEL_LOG(INFO, "VERBOSE") << "Existing QEL binary's version is < ours.";
        if (IsOwnVersionForbiddenByPinnedVersionPattern()) {
            QEL_LOG(INFO, "VERBOSE") << "Overwrite forbidden by QEL DOS Controls setting";
            return false;
        }
        QEL_LOG(INFO, "VERBOSE") << "Overwrite allowed";
        return true;
    }
    if (own == existing) {
        QEL_LOG(INFO, "VERBOSE") << "Existing QEL binary's version is == ours.";
        if (!IsRunningAsInstaller()) {
            QEL_LOG(INFO, "VERBOSE") << "Not running as installer. Not overwriting existing QEL.";
            return false;
        }
        QEL_LOG(INFO, "VERBOSE") << "Running as installer.";
        const auto switchType = StartUp::GetCrossArchitectureSwitchTypeForProcessImage(target);
        // For equal versions a doubt keeps the existing copy, the reverse of the unreadable
        // version above, which leads to overwriting.
        if (switchType.has_error()) {
            QEL_LOG(WARNING, "VERBOSE") << "Unable to detemine architecture switch: " << switchType.get_error();
            return false;
        }
        if (switchType.get_value() == CrossArchitectureSwitchType::None) {
            return false;
        }
        QEL_LOG(INFO, "VERBOSE") << "[" << target << "] Architecture switch: "
                                 << StartUp::CrossArchitectureSwitchTypeToString(switchType.get_value());
        return true;
    }
    QEL_LOG(INFO, "VERBOSE") << "Existing QEL binary's version is > ours. Not overwriting";
    return false;
}

// On success the caller owns the moved bundle through the returned object: when that object is
// destroyed, the bundle and its private folder go too. The object must therefore live as long as
// the old bundle may still be needed.
util::ValueOrError<std::unique_ptr<Base::TempFileImpl>> CorvaneQEL::MoveToTemporaryFile(const Base::FilePath& path)
{
    // The name is reserved in a private folder beside the path, so the move
    // is a rename on one file system.
    auto temporary = std::make_unique<Base::TempFileImpl>(std::make_unique<FileSystem>());
    if (const util::VoidOrError reserved = temporary->InitializeIn(path.DirName()); reserved.has_error()) {
        return util::MakeError("Failed to get temporary name for copy of the QEL: " + reserved.get_error());
    }
    const Base::FilePath temporaryPath = temporary->file_name();
    // If the move fails, temporary is destroyed on return and takes the reserved folder with it,
    // so nothing is left beside path.
    if (const util::VoidOrError moved = Base::Move(path, temporaryPath); moved.has_error()) {
        return util::MakeError(
            "Failed to move '" + path.value() + "' to '" + temporaryPath.value() + "': " + moved.get_error());
    }
    return temporary;
}
