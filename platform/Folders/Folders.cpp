/*
 * Works out folder paths from environment variables, with a fixed path or the home folder behind
 * them. The home folder itself falls back on the password database, and the paths built below it
 * are nullopt when neither source gives one. Paths are only put together here, not created or
 * checked for existence.
 */
#include "platform/Folders/Folders.h"

#include "platform/Folders/PasswordEntry.h"

#include <cstdlib>

namespace Platform::Folders {

namespace {

constexpr const char* kMachineAppSupport = "/etc/xdg";
constexpr const char* kFixedTemporary = "/tmp";

std::optional<std::string> AbsoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // A relative value is refused like an unset one, since its meaning would change with the
    // working directory.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> HomeFromPasswordDatabase()
{
    const auto entry = CurrentUserPasswordEntry();
    if (!entry || !entry->home.starts_with('/')) {
        return std::nullopt;
    }
    return entry->home;
}

std::optional<std::string> InHome(const char* relative)
{
    const auto home = Home();
    if (!home) {
        return std::nullopt;
    }
    // Both sources of Home require a leading slash, so back() has a character to read. "/h/u" and
    // "/h/u/" both give "/h/u/.config" for ".config".
    return *home + (home->back() == '/' ? "" : "/") + relative;
}

}  // namespace

std::optional<std::string> Home()
{
    if (auto home = AbsoluteVariable("HOME")) {
        return home;
    }
    return HomeFromPasswordDatabase();
}

std::optional<std::string> UserApplicationSupport()
{
    if (auto dataHome = AbsoluteVariable("XDG_DATA_HOME")) {
        return dataHome;
    }
    return InHome(".local/share");
}

std::optional<std::string> MachineApplicationSupport()
{
#ifdef QEL_TEST_HOOKS
    if (auto redirected = AbsoluteVariable(kMachineAppSupportTestVariable)) {
        return redirected;
    }
#endif
    return std::string(kMachineAppSupport);
}

std::optional<std::string> UserConfiguration()
{
    if (auto configHome = AbsoluteVariable("XDG_CONFIG_HOME")) {
        return configHome;
    }
    return InHome(".config");
}

std::optional<std::string> UserApplications()
{
    return InHome("Applications");
}

std::string FixedTemporary()
{
#ifdef QEL_TEST_HOOKS
    if (auto redirected = AbsoluteVariable(kFixedTemporaryTestVariable)) {
        return *redirected;
    }
#endif
    return kFixedTemporary;
}

}  // namespace Platform::Folders
