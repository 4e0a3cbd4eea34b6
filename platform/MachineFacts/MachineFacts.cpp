/*
 * Answers questions about the host and the current user by reading small system files and calling
 * uname and getlogin_r. The functions share no mutable state and can be called in any order. Those
 * that try several sources go through them in a fixed order and stop at the first usable answer.
 * Failure comes back as an error with text or as an empty optional, and the helpers in the unnamed
 * namespace do the parsing.
 */
#include "platform/MachineFacts/MachineFacts.h"

#include "platform/Folders/PasswordEntry.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace Platform::MachineFacts {

namespace {

constexpr const char* kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
constexpr const char* kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};
constexpr std::size_t kMachineIdDigits = 32;
// More than any machine-id file holds; a larger file is not one.
constexpr std::size_t kMachineIdReadLimit = 256;

// The length check comes first, so 32 digits always yield 36 characters; one non-hexadecimal
// character rejects the whole text.
std::optional<std::string> FormatAsUuid(const std::string& digits)
{
    if (digits.size() != kMachineIdDigits) {
        return std::nullopt;
    }
    std::string uuid;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) {
            return std::nullopt;
        }
        // The hyphen goes in before the digit at each of these indexes, which count input digits
        // and not output characters.
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            uuid += '-';
        }
        uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(digits[i])));
    }
    return uuid;
}

// Reads a number at *text and moves past it; 0 when there is none.
long ReadNumber(const char** text)
{
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(**text))) {
        value = value * 10 + (**text - '0');
        ++*text;
    }
    return value;
}

// Strips one pair of matching quotes and drops the backslash of each escape, so "a\"b" in quotes
// becomes a"b. Text without a matching pair is returned unchanged, backslashes included.
std::string Unquote(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        std::string inner;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash that is the last character before the closing quote has nothing to
            // escape and is kept.
            if (value[i] == '\\' && i + 2 < value.size()) {
                ++i;
            }
            inner += value[i];
        }
        return inner;
    }
    return value;
}

}  // namespace

util::ValueOrError<std::string> MachineIdFromFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return util::MakeError("Unable to open '" + path + "': " + std::strerror(errno));
    }
    std::string text(kMachineIdReadLimit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets the stream's fail state, which is expected here; gcount gives the real
    // length.
    text.resize(static_cast<std::size_t>(file.gcount()));
    // Only one '\n' is dropped, so a "\r\n" ending leaves 33 characters and the id is rejected.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    auto uuid = FormatAsUuid(text);
    if (!uuid) {
        return util::MakeError("'" + path + "' does not hold a machine id");
    }
    return std::move(*uuid);
}

util::ValueOrError<std::string> MachineId()
{
    util::ValueOrError<std::string> id = util::MakeError("no machine id file");
    for (const char* path : kMachineIdFiles) {
        // A file with malformed content also moves the search on, not just one that fails to open.
        id = MachineIdFromFile(path);
        if (id.has_value()) {
            break;
        }
    }
    return id;
}

std::optional<KernelVersion> GetKernelVersion()
{
    utsname names{};
    if (uname(&names) != 0) {
        return std::nullopt;
    }
    KernelVersion version;
    const char* text = names.release;
    version.major = ReadNumber(&text);
    // Each further number is read only after a dot, so "6.1-rc2" gives 6, 1 and patch 0.
    if (*text == '.') {
        ++text;
        version.minor = ReadNumber(&text);
        if (*text == '.') {
            ++text;
            version.patch = ReadNumber(&text);
        }
    }
    return version;
}

std::optional<std::string> OsPrettyName()
{
    for (const char* path : kOsReleaseFiles) {
        std::ifstream file(path);
        if (!file) {
            continue;
        }
        std::string line;
        while (std::getline(file, line)) {
            const std::string key = "PRETTY_NAME=";
            if (line.compare(0, key.size(), key) == 0) {
                std::string name = Unquote(line.substr(key.size()));
                // An empty name does not end the search; later lines and then the next file are
                // still tried.
                if (!name.empty()) {
                    return name;
                }
            }
        }
    }
    return std::nullopt;
}

util::ValueOrError<std::string> MachineArchitecture()
{
    utsname names{};
    if (uname(&names) != 0) {
        return util::MakeError(std::string("uname failed. errno = ") + std::to_string(errno));
    }
    return std::string(names.machine);
}

std::optional<std::string> LoginName()
{
    std::vector<char> buffer(256);
    // getlogin_r returns non-zero on failure, including a buffer that is too small, and each such
    // case falls through to the password entry.
    if (getlogin_r(buffer.data(), buffer.size()) == 0 && buffer[0] != '\0') {
        return std::string(buffer.data());
    }
    const auto entry = CurrentUserPasswordEntry();
    if (!entry || entry->name.empty()) {
        return std::nullopt;
    }
    return entry->name;
}

}  // namespace Platform::MachineFacts
