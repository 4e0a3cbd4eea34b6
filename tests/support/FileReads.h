#pragma once

// What a test's process reads from files, and the moment from which a file's
// stamps tell its later changes apart: a reader that keeps a file's content
// by its stamps keeps it only once the file system's clock has moved past the
// file's last change by the stamps' resolution.

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/PropertyList/PlistFile.h"

namespace TestSupport {

// The bytes this process has read through read calls so far ("rchar" of
// /proc/self/io), from files, pipes and sockets alike.
inline std::uint64_t BytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return 0;
}

// Returns once the file system's coarse clock is past the file's last
// modification and status change by their resolution.
inline void WaitUntilClockPassesChangeOf(const std::filesystem::path& file)
{
    struct stat status { };
    stat(file.c_str(), &status);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (Platform::StampTellsLaterChangesApart(status.st_ctim, now) &&
            Platform::StampTellsLaterChangesApart(status.st_mtim, now)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace TestSupport
