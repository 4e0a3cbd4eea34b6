/*
 * Starts and ends an application's log and limits how many zipped logs are kept. Registration
 * builds a logger configuration, clears away the old "app.log", points a logger at a new one and
 * records the start stamps and session id of the run. Unregistration sends the log first and only
 * then drops the logger and closes the file. Both hinge on one registered flag, so repeated calls
 * do no harm. Size and count limits come from the command line first, then the global
 * configuration, then a default.
 */
#include "CorvaneApp/CorvaneAppLog.h"

#include <easylogging++.h>

#include "App/AppConfigUrl.h"
#include "Config/MasterConfig.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Guid.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/LoggingManager.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr int kDefaultMaxAppLogFiles = 10;

// The logging library keeps a file open for as long as it knows the file's
// name; forgetting it closes the file once no logger writes to it, so a
// later registration opens the file anew.
void ReleaseLogFile(const Base::FilePath& logFile)
{
    el::Loggers::logStreamsReference()->erase(logFile.AsUTF8());
}

}  // namespace

CorvaneAppLog::CorvaneAppLog(const CorvaneApp& app, const CorvaneAppHost& host) : m_app(app), m_host(host) { }

bool CorvaneAppLog::IsAppLoggerRegistered() const
{
    return m_appLoggerRegistered;
}

std::wstring CorvaneAppLog::LogPrefix() const
{
    return m_app.LogPrefix();
}

// Registering and unregistering each derive the name anew from the configuration URL, so the URL
// must stay the same in between for both to reach the same logger.
std::string CorvaneAppLog::AppLoggerName() const
{
    return "app_" + QEL::HashAppConfigUrl(m_app.GetAppConfigUrl());
}

void CorvaneAppLog::RegisterAppLogger()
{
    if (m_appLoggerRegistered) {
        return;
    }
    // The flag stays false here, so a later call checks the manifest again.
    if (!m_app.GetAppConfig()->GetEnableAppLogging()) {
        QEL_LOG(ERROR, "VERBOSE") << LogPrefix()
                                  << "App logs received from runtime, but app logs were never enabled in the manifest";
        return;
    }
    QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Initializing app logger for " << m_app.GetAppConfigUrl();

    const Base::FilePath logFile = m_app.GetAppInstallDirectory().Append("app.log");
    // A copy, so the settings below don't leak into the defaults other loggers start from.
    el::Configurations configuration = *el::Loggers::defaultConfigurations();
    configuration.setGlobally(el::ConfigurationType::ToFile, "true");
    configuration.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    configuration.setGlobally(el::ConfigurationType::Filename, logFile.AsUTF8());
    // Only the message is written, with no time or level added by the library.
    configuration.setGlobally(el::ConfigurationType::Format, "%msg");

    const CommandLineInfo commandLine = m_app.GetCommandLineInfo();
    if (commandLine.HasMaxAppLogFileSizeMb()) {
        const std::uint64_t bytes = MegabytesToBytes(commandLine.GetMaxAppLogFileSizeMb());
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "maxAppLogFileSizeBytes set to: " << bytes << "; from command line";
        // A zero in the global configuration means "not set", but a size given on the command line
        // is used as it stands.
        configuration.setGlobally(el::ConfigurationType::MaxLogFileSize, std::to_string(bytes));
    } else if (m_host.masterConfig->GetMaxAppLogFileSizeMB() != 0) {
        const std::uint64_t bytes = MegabytesToBytes(m_host.masterConfig->GetMaxAppLogFileSizeMB());
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "maxAppLogFileSizeBytes set to: " << bytes
                                 << "; from global configuration";
        configuration.setGlobally(el::ConfigurationType::MaxLogFileSize, std::to_string(bytes));
    } else {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "maxAppLogFileSizeBytes not specified, using default";
    }

    if (Base::PathExists(logFile)) {
        const util::VoidOrError deleted = Base::DeleteFile(logFile);
        if (deleted.has_error()) {
            QEL_LOG(ERROR, "CORVANE_APP")
                << LogPrefix() << "Failed to remove the log file '" << logFile << "': " << deleted.get_error();
        }
    }
    // Must precede reconfigureLogger: while the library still knows the name, it would reuse the
    // old stream instead of opening a new file.
    ReleaseLogFile(logFile);
    // This stamp becomes the first half of the archive's name in ArchiveAndZipAppLog.
    m_logStartStamp = Utils::Common::TimeUtils::FormatCurrentTime("[%Y-%m-%d]-[%H-%M-%S]", false);
    m_logStartDate = Utils::Common::TimeUtils::FormatCurrentTime("%Y-%m-%dT%H:%M:%S", true) + "Z";
    // Creates the logger if the library has none under this name.
    el::Loggers::reconfigureLogger(AppLoggerName(), configuration);
    m_appLoggerRegistered = true;
    m_appSessionId = GenerateGuid();
}

void CorvaneAppLog::UnregisterAppLogger(const std::wstring& reason)
{
    if (!m_appLoggerRegistered) {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "UnregisterAppLogger"
                                 << "; App logger already unregistered";
        return;
    }
    // Sent while "app.log" and its logger are still in place. No runtime asked for this upload, so
    // there is no endpoint to answer.
    SendApplicationLog(reason, std::nullopt, L"");
    // The logger has to go before the file is released, as the file closes only once no logger
    // writes to it.
    el::Loggers::unregisterLogger(AppLoggerName());
    ReleaseLogFile(m_app.GetAppInstallDirectory().Append("app.log"));
    m_appLoggerRegistered = false;
}

void CorvaneAppLog::SetAppLoggerUserName(const std::wstring& userName)
{
    m_logUserName = userName;
}

// With 3 on the command line and 5 in the global configuration, 3 archives are kept; with neither
// set, or a configured count below 1, it is 10.
void CorvaneAppLog::CleanUpAppLogZippedFiles(const Base::FilePath& archiveFolder) const
{
    int keep = kDefaultMaxAppLogFiles;
    const CommandLineInfo commandLine = m_app.GetCommandLineInfo();
    if (commandLine.HasMaxAppLogFiles()) {
        keep = commandLine.GetMaxAppLogFiles();
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "maxAppLogFiles set to: " << keep << "; from command line";
    } else if (m_host.masterConfig->GetMaxAppLogFiles() >= 1) {
        keep = m_host.masterConfig->GetMaxAppLogFiles();
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "maxAppLogFiles set to: " << keep << "; from global configuration";
    } else {
        QEL_LOG(INFO, "VERBOSE") << LogPrefix() << "Using default maxAppLogFiles: " << kDefaultMaxAppLogFiles;
    }
    LoggingManager::KeepNewestZipFiles(archiveFolder, keep);
}
