#include "platform/Folders/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Platform::Folders {

namespace {

constexpr const char* kMachineAppSupport = "/etc/xdg";
constexpr const char* kFixedTemporary = "/tmp";

std::optional<std::string> AbsoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> HomeFromPasswordDatabase()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || result->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::string(result->pw_dir);
}

std::optional<std::string> InHome(const char* relative)
{
    const auto home = Home();
    if (!home) {
        return std::nullopt;
    }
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
