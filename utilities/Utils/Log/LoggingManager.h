#pragma once

// Sets up the program log "qel.log" once at start-up and looks after the log
// folder.
//
// Guarantees: after Init every record of the logger "qel.log" goes to
// "<base>/logs/qel.log" in the program's line format (or the one given),
// flushed at once and never copied to standard output; DEBUG records are
// written only in debug mode; a FATAL record never stops the process. A file
// of 20971520 bytes or more is emptied while logging starts (not during the
// run). Setting up never fails: when the folder or the file cannot be made,
// records are lost and the program goes on.

#include <string>

#include "Utils/Base/FilePath.h"

class LoggingManager {
public:
    explicit LoggingManager(Base::FilePath base);

    // deleteOldLog: this process is the primary instance, so the previous
    // file goes. An empty logFileFormat keeps the standard line format.
    void Init(bool deleteOldLog, std::wstring logFileFormat, bool debugMode);
    void InitLog(const Base::FilePath& logsDir, const std::wstring& logFileFormat, bool debugMode);

    // The folder "logs" in the base folder, created on the first call.
    Base::FilePath GetLogsDir();
    // Deletes all but the `keep` most recently modified ".zip" files directly
    // in the folder; other entries are never touched.
    static void KeepNewestZipFiles(const Base::FilePath& directory, int keep);
    // The folder "archive" in the logs folder.
    Base::FilePath GetArchiveDir();
    // Keeps the newest 10 ".zip" files of the archive folder.
    void CleanUpArchive();
    // Deletes "verbose.log", "network.log" and "general.log" of an older
    // layout from the logs folder.
    void RemoveDeprecatedLogFiles();

private:
    Base::FilePath base;
    Base::FilePath logsDir;
    std::string logFileName = "qel.log";
};

// The current process id in decimal; the value of "%process" in a line format.
std::string GetProcessIdString();
