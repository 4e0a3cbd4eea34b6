#include "Utils/Base/Environment.h"

#include <unistd.h>
#include <wordexp.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "Utils/Base/BundleInfo.h"
#include "Utils/Base/FileUtil.h"
#include "Utils/Base/Hash.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Log/QelLog.h"
#include "platform/MachineFacts/MachineFacts.h"

namespace Utils::Environment {

namespace {

constexpr const char* kOsType = "mac";

std::mutex g_userNameMutex;
std::wstring g_userName;

std::mutex g_versionMutex;
std::optional<util::ValueOrError<Base::FixedVersion>> g_version;

}  // namespace

std::wstring CleanDirectoryValue(std::wstring value, bool rejectRelative)
{
    if (value.empty()) {
        return value;
    }
    // Quotes alone or a quoted unset variable expand to the empty text,
    // which is relative.
    ExpandEnvironmentVariables(&value);
    if (!value.empty() && value.front() == L'/') {
        return value;
    }
    if (rejectRelative) {
        QEL_LOG(WARNING, "BASE") << "Relative path not allowed: '" << value << "'";
        return std::wstring();
    }
    // A directory whose name is not UTF-8 has no wide form: it counts as
    // unknown.
    Base::FilePath workingDirectory;
    if (!Base::GetCurrentDirectory(&workingDirectory) ||
        !base::IsStringUTF8AllowingNoncharacters(workingDirectory.value())) {
        QEL_LOG(WARNING, "BASE") << "Unable to get process working directory";
        workingDirectory = Base::FilePath();
    }
    return workingDirectory.Append(Base::FilePath::FromWString(value)).AsWString();
}

std::wstring GetHashedUserName()
{
    return UTF8ToWide(Sha256().HashToHex(WideToUTF8(GetUserName())));
}

util::ValueOrError<Base::FixedVersion> GetQELVersion()
{
    std::lock_guard<std::mutex> lock(g_versionMutex);
    if (!g_version) {
        g_version.emplace(GetBundleVersion(GetQELBundlePath()));
    }
    return *g_version;
}

void ResetQELVersionForTesting()
{
    std::lock_guard<std::mutex> lock(g_versionMutex);
    g_version.reset();
}

std::string GetOSType()
{
    return kOsType;
}

std::string GetOSVersion()
{
    const auto version = Platform::MachineFacts::GetKernelVersion().value_or(Platform::MachineFacts::KernelVersion{});
    char text[80];
    std::snprintf(text, sizeof(text), "%ld.%ld.%ld", version.major, version.minor, version.patch);
    return text;
}

std::string GetOSVersionPrettyNameOrRawVersion()
{
    if (auto name = Platform::MachineFacts::OsPrettyName()) {
        return *name;
    }
    const std::string version = GetOSVersion();
    QEL_LOG(ERROR, "ENVIRONMENT") << "GetOSVersionName: unknown version " << version;
    return version;
}

bool GetEnvironmentVariable(const std::wstring& name, std::wstring* value)
{
    const char* text = std::getenv(WideToUTF8(name).c_str());
    *value = text != nullptr ? base::UTF8ToWide(text) : std::wstring();
    return true;
}

bool ExpandEnvironmentVariables(std::wstring* text)
{
    if (!base::IsWideStringValid(*text)) {
        return false;
    }
    const std::string utf8 = WideToUTF8(*text);
    wordexp_t words{};
    if (wordexp(utf8.c_str(), &words, WRDE_NOCMD) != 0) {
        return false;
    }
    if (words.we_wordc == 0) {
        wordfree(&words);
        return false;
    }
    std::vector<std::string> parts(words.we_wordv, words.we_wordv + words.we_wordc);
    wordfree(&words);
    std::wstring expanded;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A variable's value that is not UTF-8 text.
        if (!base::IsStringUTF8AllowingNoncharacters(parts[i])) {
            return false;
        }
        expanded += (i > 0 ? L" " : L"") + UTF8ToWide(parts[i]);
    }
    *text = expanded;
    return true;
}

util::ValueOrError<util::SerializableProcessId> GetCurrentSerializableProcessId()
{
    return util::SerializableProcessId(static_cast<int>(getpid()));
}

std::wstring GetUserName()
{
    std::lock_guard lock(g_userNameMutex);
    if (!g_userName.empty()) {
        return g_userName;
    }
    const auto name = Platform::MachineFacts::LoginName();
    if (!name) {
        QEL_LOG(ERROR, "GENERAL") << "GetUserName: call to getlogin() failed";
        return std::wstring();
    }
    g_userName = base::UTF8ToWide(*name);
    return g_userName;
}

std::wstring GetMachineGuid()
{
    const auto id = Platform::MachineFacts::MachineId();
    if (id.has_error()) {
        QEL_LOG(ERROR, "ENVIRONMENT") << "GetMachineGuid: " << id.get_error();
        return std::wstring();
    }
    return UTF8ToWide(id.get_value());
}

}  // namespace Utils::Environment
