/*
 * Builds the text of desktop entries and of mimeapps.list, stores it through the caller's writer,
 * and looks up which installed entry handles a scheme. Registering turns a bundle into entry text
 * and writes it; setting a default reads the user's list, edits it as text and writes it back;
 * looking one up walks the lists in order of precedence. Editing and lookup share the same helpers
 * for group headers, keys and type names, so what one writes the other finds. Nothing is kept
 * between calls here, so a lookup reads the lists anew.
 */
#include "platform/UrlSchemeHandlers/UrlSchemeHandlers.h"

#include "platform/Folders/Folders.h"
#include "platform/Process/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace Platform::UrlSchemeHandlers {

namespace {

constexpr const char* kDefaultsGroup = "[Default Applications]";
// The carriage return lets lines ending in "\r\n" compare like others; Lines has already removed
// the newline.
constexpr const char* kWhitespace = " \t\r";

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos) {
        return std::string();
    }
    // A non-blank character exists at this point, so the second search cannot fail. For " a b "
    // the first is at 1 and the last at 3, which gives the 3 characters "a b".
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

std::string SchemeType(const std::string& scheme)
{
    return "x-scheme-handler/" + scheme;
}

bool IsGroupHeader(const std::string& line)
{
    const std::string trimmed = Trimmed(line);
    // The size is tested first because front and back need a non-empty string.
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The key of a "key=value" line; nullopt for comments and other lines.
std::optional<std::string> KeyOf(const std::string& line)
{
    const std::string trimmed = Trimmed(line);
    const std::size_t equals = trimmed.find('=');
    // Only the first "=" separates, and blanks around the key are dropped: " x = y=z" has the key
    // "x".
    if (trimmed.starts_with('#') || equals == std::string::npos) {
        return std::nullopt;
    }
    return Trimmed(trimmed.substr(0, equals));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final newline yields no extra empty line: "a\n" gives one line, "a\n\nb" gives three with
    // an empty one between. WithDefaultHandler relies on this when it ends each line with a
    // newline again.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Characters of a command's argument that the desktop entry's quoting rule
// reserves: an argument holding one is quoted. (Tab and newline, reserved
// too, are control characters, which no path may hold.)
constexpr std::string_view kReservedInArgument = " \"'\\><~|&;$*?#()`";

// The path as one argument of an entry's command, as its own text when it
// holds no reserved character (what launchers that split the command at
// blanks without reading quotes can run), otherwise in double quotes with the
// characters the quoting rule reserves there escaped. Either way it is then
// escaped as a string value (so a backslash is doubled) and "%" is doubled
// so that it is no field code.
util::ValueOrError<std::string> QuotedArgument(const std::string& path)
{
    const bool quote = path.find_first_of(kReservedInArgument) != std::string::npos;
    std::string argument = quote ? "\"" : "";
    for (const char c : path) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would
        // pass for control characters; as unsigned they are 0x80 or more.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return util::MakeError("The path '" + path + "' holds a control character");
        }
        if (c == '"' || c == '`' || c == '$') {
            // The quoting rule puts one backslash before the character and the string escape
            // doubles it, so "$" becomes two backslashes and "$". These characters are reserved,
            // so this happens only in a quoted argument.
            argument += "\\\\";
            argument += c;
        } else if (c == '\\') {
            // Quoting turns one backslash into two and the string escape turns those into four.
            argument += "\\\\\\\\";
        } else if (c == '%') {
            argument += "%%";
        } else {
            argument += c;
        }
    }
    return quote ? argument + "\"" : argument;
}

// "label 'path': " and the message of errno.
std::string SystemError(const std::string& label, const std::string& path)
{
    return label + " '" + path + "': " + std::strerror(errno);
}

// The whole file; the empty text when there is none.
util::ValueOrError<std::string> ReadFileIfAny(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        // A missing file counts as empty, while any other failure is reported, so that
        // SetDefaultHandler can tell "nothing there yet" from "cannot be read".
        if (errno == ENOENT) {
            return std::string();
        }
        return util::MakeError(SystemError("open", path));
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(file, buffer, sizeof(buffer));
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // The message is built before close, which may change errno.
            const std::string error = SystemError("read", path);
            close(file);
            return util::MakeError(error);
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(file);
    return content;
}

util::VoidOrError MakeFolder(const std::string& folder)
{
    // The overload with an error code reports failure instead of throwing, and a folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return util::MakeError("create_directories '" + folder + "': " + error.message());
    }
    return util::Success();
}

// The absolute folders of a ":"-separated list in the variable, or the
// fallback when the variable is unset or empty.
std::vector<std::string> SearchFolders(const char* variable, const std::vector<std::string>& fallback)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    std::vector<std::string> folders;
    std::size_t start = 0;
    const std::string list = value;
    // When no colon is left, end becomes the size and start moves past it, which ends the loop.
    // "/a:rel:/b" gives "/a" and "/b"; a list holding only relative folders gives an empty result,
    // not the fallback.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (folder.starts_with('/')) {
            folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

// The desktop ids a mimeapps.list names for the type under
// "[Default Applications]", in order.
std::vector<std::string> NamedDefaults(const std::string& list, const std::string& type)
{
    std::vector<std::string> named;
    bool inDefaults = false;
    for (const std::string& line : Lines(list)) {
        if (IsGroupHeader(line)) {
            // Each header sets the flag anew, so a defaults group that appears twice is read in
            // both places.
            inDefaults = Trimmed(line) == kDefaultsGroup;
            continue;
        }
        // A line without a key yields nullopt, which differs from every type and is skipped too.
        if (!inDefaults || KeyOf(line) != type) {
            continue;
        }
        // KeyOf found a key, so the line is sure to hold a "=".
        const std::string value = line.substr(line.find('=') + 1);
        std::size_t start = 0;
        while (start < value.size()) {
            // The last ";" is optional and empty pieces are dropped: " a.desktop ;;b.desktop"
            // names two ids.
            const std::size_t end = std::min(value.find(';', start), value.size());
            if (std::string id = Trimmed(value.substr(start, end - start)); !id.empty()) {
                named.push_back(std::move(id));
            }
            start = end + 1;
        }
    }
    return named;
}

}  // namespace

util::ValueOrError<std::string> DesktopEntryText(
    const std::string& name, const std::string& bundle, const std::vector<std::string>& schemes)
{
    const util::ValueOrError<std::string> executable = QuotedArgument(BundleExecutablePath(bundle));
    if (executable.has_error()) {
        return util::MakeError(executable.get_error());
    }
    std::string types;
    for (const std::string& scheme : schemes) {
        types += SchemeType(scheme) + ";";
    }
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + name + "\n";
    // The "%u" is added after the path was escaped, so it remains the field code that the launcher
    // replaces by the link, whereas a "%" in the path has been doubled.
    text += "Exec=" + executable.get_value() + " %u\n";
    text += "MimeType=" + types + "\n";
    text += "NoDisplay=true\nTerminal=false\n";
    return text;
}

std::string WithDefaultHandler(const std::string& list, const std::string& scheme, const std::string& desktopId)
{
    const std::string type = SchemeType(scheme);
    const std::string entry = type + "=" + desktopId + ";";
    std::vector<std::string> lines = Lines(list);
    std::optional<std::size_t> defaultsHeader;
    bool inDefaults = false;
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsGroupHeader(lines[i])) {
            inDefaults = Trimmed(lines[i]) == kDefaultsGroup;
            if (inDefaults && !defaultsHeader) {
                defaultsHeader = i;
            }
        } else if (inDefaults && KeyOf(lines[i]) == type) {
            // Each matching line in the group is replaced, not just the first, so no duplicate
            // goes on naming another handler.
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced && defaultsHeader) {
        // The new line goes directly below the first such header, which keeps it inside the group
        // whatever follows.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*defaultsHeader + 1), entry);
    } else if (!replaced) {
        // A blank line sets the new group apart, unless the text is empty or already ends with
        // one.
        if (!lines.empty() && !Trimmed(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.emplace_back(kDefaultsGroup);
        lines.push_back(entry);
    }
    std::string text;
    for (const std::string& line : lines) {
        // Text that lacked a final newline gains one here, so applying the function again to its
        // own result changes nothing.
        text += line + "\n";
    }
    return text;
}

util::VoidOrError RegisterApplication(const std::string& desktopId, const std::string& name, const std::string& bundle,
    const std::vector<std::string>& schemes, const FileWriter& write)
{
    const std::optional<std::string> dataFolder = Folders::UserApplicationSupport();
    if (!dataFolder) {
        return util::MakeError("The user's data folder is unknown");
    }
    // The text is built before the folder is made, so a refused path leaves nothing on disk.
    const util::ValueOrError<std::string> text = DesktopEntryText(name, bundle, schemes);
    if (text.has_error()) {
        return util::MakeError(text.get_error());
    }
    const std::string applications = *dataFolder + "/applications";
    if (util::VoidOrError made = MakeFolder(applications); made.has_error()) {
        return made;
    }
    // The id serves unchanged as the file name, which is how DefaultHandler looks for it.
    return write(applications + "/" + desktopId, text.get_value());
}

std::optional<std::string> DefaultHandler(const std::string& scheme)
{
    // These folders serve twice: as the last places to look for a mimeapps.list, and as the places
    // where a named entry must have its file. The user's own folder comes first in both.
    std::vector<std::string> applicationFolders;
    if (const std::optional<std::string> dataFolder = Folders::UserApplicationSupport()) {
        applicationFolders.push_back(*dataFolder + "/applications");
    }
    for (const std::string& folder : SearchFolders("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"})) {
        applicationFolders.push_back(folder + "/applications");
    }
    std::vector<std::string> lists;
    if (const std::optional<std::string> configFolder = Folders::UserConfiguration()) {
        lists.push_back(*configFolder + "/mimeapps.list");
    }
    for (const std::string& folder : SearchFolders("XDG_CONFIG_DIRS", {"/etc/xdg"})) {
        lists.push_back(folder + "/mimeapps.list");
    }
    for (const std::string& folder : applicationFolders) {
        lists.push_back(folder + "/mimeapps.list");
    }
    for (const std::string& path : lists) {
        const util::ValueOrError<std::string> list = ReadFileIfAny(path);
        // Unlike in SetDefaultHandler, a list that cannot be read is passed over, so the lookup
        // can still succeed with a later one.
        if (list.has_error()) {
            continue;
        }
        for (const std::string& id : NamedDefaults(list.get_value(), SchemeType(scheme))) {
            for (const std::string& folder : applicationFolders) {
                std::error_code error;
                // An id with a "/" would name a file outside the folder's top level and is
                // ignored. A missing file just gives false, so a list whose entries are all
                // uninstalled leads on to the next list.
                if (id.find('/') == std::string::npos && std::filesystem::is_regular_file(folder + "/" + id, error)) {
                    return id;
                }
            }
        }
    }
    return std::nullopt;
}

util::VoidOrError SetDefaultHandler(const std::string& scheme, const std::string& desktopId, const FileWriter& write)
{
    const std::optional<std::string> configFolder = Folders::UserConfiguration();
    if (!configFolder) {
        return util::MakeError("The user's configuration folder is unknown");
    }
    if (util::VoidOrError made = MakeFolder(*configFolder); made.has_error()) {
        return made;
    }
    const std::string path = *configFolder + "/mimeapps.list";
    const util::ValueOrError<std::string> list = ReadFileIfAny(path);
    // Returning here keeps an unreadable list from being replaced by one that holds only the new
    // default.
    if (list.has_error()) {
        return util::MakeError(list.get_error());
    }
    return write(path, WithDefaultHandler(list.get_value(), scheme, desktopId));
}

}  // namespace Platform::UrlSchemeHandlers
