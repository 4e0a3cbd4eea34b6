/*
 * Looks up a user by number and copies the name and home folder out of the record.
 */
#include "platform/Folders/PasswordEntry.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Platform {

std::optional<PasswordEntry> CurrentUserPasswordEntry()
{
    return PasswordEntryOfUser(geteuid());
}

std::optional<PasswordEntry> PasswordEntryOfUser(uid_t uid)
{
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to name; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // An unknown user is no error to getpwuid_r: it returns 0 and leaves result null.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return PasswordEntry{
        result->pw_name != nullptr ? result->pw_name : "", result->pw_dir != nullptr ? result->pw_dir : ""};
}

}  // namespace Platform
