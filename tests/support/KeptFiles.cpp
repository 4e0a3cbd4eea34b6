/*
 * Records the state of the regular files under a folder and later compares a second walk with the
 * first. The constructor and Check both call StatesOf with the same folder and skip set, so the
 * two maps cover the same selection. Check goes through the earlier map, so a file added since is
 * not looked at.
 */
#include "KeptFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace TestSupport {

namespace fs = std::filesystem;

namespace {

std::map<fs::path, KeptFiles::State> StatesOf(const fs::path& folder, const std::set<fs::path>& skipped)
{
    std::map<fs::path, KeptFiles::State> states;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status { };
        // A skipped path must be spelled as the walk spells it, starting with the folder as it was
        // given. lstat does not follow a symbolic link, so one fails S_ISREG.
        if (skipped.contains(entry.path()) || lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // The mask keeps the set-id and sticky bits and drops the file type. Time is one count: 2
        // s and 5 ns give 2000000005.
        states[entry.path()] = {status.st_ino, fs::perms(status.st_mode & 07777), status.st_uid, status.st_gid,
            static_cast<std::uintmax_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    }
    return states;
}

std::string Describe(const KeptFiles::State& state)
{
    std::ostringstream text;
    text << "mode " << std::oct << static_cast<unsigned>(state.mode) << std::dec << ", owner " << state.owner << ":"
         << state.group << ", " << state.size << " bytes, modified at " << state.modifiedNs << " ns";
    return text.str();
}

}  // namespace

KeptFiles::KeptFiles(const fs::path& folder, const std::set<fs::path>& skipped)
    : m_folder(folder), m_skipped(skipped), m_states(StatesOf(folder, skipped))
{
}

void KeptFiles::Check() const
{
    const std::map<fs::path, State> now = StatesOf(m_folder, m_skipped);
    for (const auto& [file, before] : m_states) {
        const auto after = now.find(file);
        // A file deleted since passes, like one with a new inode.
        if (after == now.end() || after->second.inode != before.inode || after->second == before) {
            continue;
        }
        ADD_FAILURE() << "The file " << file << " changed while the test ran (through a hard link, when the test "
                      << "did not change it itself): " << Describe(before) << " before, " << Describe(after->second)
                      << " after";
        std::error_code ignored;
        // m_states stays as it was, so a second Check reports changed contents again.
        fs::permissions(file, before.mode, ignored);
        if (lchown(file.c_str(), before.owner, before.group) != 0) {
            ADD_FAILURE() << "cannot give " << file << " its owner back";
        }
    }
}

}  // namespace TestSupport
