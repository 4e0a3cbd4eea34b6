/*
 * Configures the logging library for the program's log file and tidies the folder around it. Init
 * registers the "%process" specifier, deletes the previous file if asked, and then has InitLog set
 * the defaults, the program's own logger and the library flags, in that order. The folder path is
 * cached by GetLogsDir, on which the log file and the archive folder both depend.
 */
#include "Utils/Log/LoggingManager.h"

#include <easylogging++.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "Utils/Base/FileUtil.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"

namespace {

constexpr const char* kDefaultLineFormat = "%datetime{%y-%M-%d %H:%m:%s.%g} | %process:%thread | %level | %msg";
constexpr const char* kMaximumFileSize = "20971520";
constexpr int kArchivedZipFilesToKeep = 10;

// The settings every logger of the program shares; the library's own
// loggers write nowhere.
el::Configurations CommonConfiguration()
{
    el::Configurations configuration;
    configuration.setToDefault();
    configuration.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    configuration.setGlobally(el::ConfigurationType::SubsecondPrecision, "3");
    // The library flushes once the number of unflushed records reaches this threshold, so 0 means
    // a flush after each record.
    configuration.setGlobally(el::ConfigurationType::LogFlushThreshold, "0");
    configuration.setGlobally(el::ConfigurationType::PerformanceTracking, "true");
    // Takes the place of the library's default file name, so loggers without a file of their own
    // leave no stray log file.
    configuration.setGlobally(el::ConfigurationType::Filename, "/dev/null");
    return configuration;
}

}  // namespace

std::string GetProcessIdString()
{
    return std::to_string(getpid());
}

LoggingManager::LoggingManager(Base::FilePath base) : base(std::move(base)) { }

void LoggingManager::Init(bool deleteOldLog, std::wstring logFileFormat, bool debugMode)
{
    // Has to precede the first record: InitLog already writes one, and the standard line format
    // contains "%process".
    el::Helpers::installCustomFormatSpecifier(
        el::CustomFormatSpecifier("%process", [](const el::LogMessage*) { return GetProcessIdString(); }));
    // The old file must go before InitLog opens it. Removing an open file would leave the logger
    // writing to one that no longer has a name in the folder.
    if (deleteOldLog) {
        const Base::FilePath oldLog = GetLogsDir().Append(logFileName);
        if (Base::PathExists(oldLog)) {
            (void)Base::DeletePathRecursively(oldLog);
        }
    }
    InitLog(GetLogsDir(), logFileFormat, debugMode);
    QEL_LOG(INFO, "LOG_MANAGER") << "Testing QEL log.";
    QEL_LOG(INFO, "LOG_MANAGER") << "-----------------------New QEL Instance-----------------------";
}

void LoggingManager::InitLog(const Base::FilePath& logsDir, const std::wstring& logFileFormat, bool debugMode)
{
    // The second argument applies the defaults to loggers that already exist as well. Done after
    // the reconfiguration below, this would send the program's log to /dev/null.
    el::Loggers::setDefaultConfigurations(CommonConfiguration(), true);

    el::Configurations configuration = CommonConfiguration();
    configuration.setGlobally(el::ConfigurationType::ToFile, "true");
    configuration.setGlobally(el::ConfigurationType::MaxLogFileSize, kMaximumFileSize);
    configuration.setGlobally(el::ConfigurationType::Filename, logsDir.Append(logFileName).AsUTF8());
    configuration.setGlobally(el::ConfigurationType::Format,
        logFileFormat.empty() ? std::string(kDefaultLineFormat) : WideToUTF8(logFileFormat));
    if (!debugMode) {
        configuration.set(el::Level::Debug, el::ConfigurationType::Enabled, "false");
    }
    el::Loggers::reconfigureLogger(el::Loggers::getLogger(logFileName, true), configuration);

    el::Loggers::addFlag(el::LoggingFlag::MultiLoggerSupport);
    // With this flag the library checks the file size when a record is written. It is set for the
    // one record below and then removed, so a log that grows past the limit is not emptied during
    // the run.
    el::Loggers::addFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);
    CLOG(INFO, logFileName.c_str()) << "Initialized " << logFileName;
    el::Loggers::removeFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    Log::WriteEarlyRecords();
}

Base::FilePath LoggingManager::GetLogsDir()
{
    // The path is remembered even when the folder cannot be created, so later calls return it
    // without trying again.
    if (logsDir.empty()) {
        logsDir = base.Append("logs");
        (void)Base::CreateDirectory(logsDir);
    }
    return logsDir;
}

void LoggingManager::KeepNewestZipFiles(const Base::FilePath& directory, int keep)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder(directory.value());
    if (!fs::is_directory(folder, error)) {
        return;
    }
    const auto now = fs::file_time_type::clock::now();
    // Keyed by age in seconds, so the newest file comes first. A multimap is needed because two
    // files can have the same age, and a plain map would lose one of them.
    std::multimap<std::int64_t, fs::path> byAge;
    // A successful increment clears the error of a single entry, so one file whose time cannot be
    // read is passed over without ending the loop.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->path().extension() != ".zip") {
            continue;
        }
        const auto modified = fs::last_write_time(it->path(), error);
        if (!error) {
            byAge.emplace(std::chrono::duration_cast<std::chrono::seconds>(now - modified).count(), it->path());
        }
    }
    int kept = 0;
    // With 12 files and keep at 10, the first ten are counted and the two oldest removed; a keep
    // of 0 removes them all.
    for (const auto& [age, path] : byAge) {
        if (kept < keep) {
            ++kept;
        } else if (fs::exists(path, error)) {
            fs::remove(path, error);
        }
    }
}

Base::FilePath LoggingManager::GetArchiveDir()
{
    return GetLogsDir().Append("archive");
}

void LoggingManager::CleanUpArchive()
{
    KeepNewestZipFiles(GetArchiveDir(), kArchivedZipFilesToKeep);
}

void LoggingManager::RemoveDeprecatedLogFiles()
{
    // Built from the base folder directly, so looking for old files does not create the logs
    // folder.
    const Base::FilePath folder = base.Append("logs");
    for (const char* name : {"verbose.log", "network.log", "general.log"}) {
        const Base::FilePath path = folder.Append(name);
        if (!Base::PathExists(path)) {
            continue;
        }
        // A failed deletion is logged and the loop moves on to the next name.
        const util::VoidOrError removed = Base::DeleteFile(path);
        if (removed.has_error()) {
            QEL_LOG(ERROR, "LOGGING_MANAGER")
                << "Removal of deprecated '" << path << "' failed with error: " << removed.get_error();
        } else {
            QEL_LOG(INFO, "LOGGING_MANAGER") << "Removed deprecated '" << path << "'";
        }
    }
}
