#pragma once

// Entries of the password database: the effective user's, for the platform
// layers that fall back on it (Folders for the home folder, MachineFacts for
// the login name), and any user's, to name the owner of a file. Fields the
// database leaves empty are empty strings.

#include <sys/types.h>

#include <optional>
#include <string>

namespace Platform {

struct PasswordEntry {
    std::string name;
    std::string home;
};

// nullopt when the database has no entry for the user or cannot be read.
std::optional<PasswordEntry> CurrentUserPasswordEntry();
std::optional<PasswordEntry> PasswordEntryOfUser(uid_t uid);

}  // namespace Platform
