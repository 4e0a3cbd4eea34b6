#pragma once

// The effective user's entry in the password database, for the platform
// layers that fall back on it (Folders for the home folder, MachineFacts for
// the login name). Fields the database leaves empty are empty strings.

#include <optional>
#include <string>

namespace Platform {

struct PasswordEntry {
    std::string name;
    std::string home;
};

// nullopt when the database has no entry for the user or cannot be read.
std::optional<PasswordEntry> CurrentUserPasswordEntry();

}  // namespace Platform
