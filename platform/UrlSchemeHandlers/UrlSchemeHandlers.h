#pragma once

// The user's table of URL-scheme handlers, as the desktop keeps it: an
// application is a desktop entry "<id>.desktop" in the user's applications
// folder (User Application Support, then "applications") that lists each
// scheme it opens as the type "x-scheme-handler/<scheme>"; the user's
// default handler of a scheme is the entry named for that type in the
// "[Default Applications]" group of "mimeapps.list" in the user's
// configuration folder.
//
// Guarantees:
// - Files are handed whole to the caller's writer, which replaces a file in
//   one step, so readers see the old or the new file, never a mixture.
// - Setting a default changes only the line of that type in
//   "[Default Applications]" (or adds it there); every other line of
//   mimeapps.list is kept as it was. Setting the same default again writes
//   the same file.
// - A mimeapps.list that exists but cannot be read is never overwritten.
// - Reading a default follows the desktop's order: the user's mimeapps.list
//   (the one SetDefaultHandler writes) first, then those of
//   $XDG_CONFIG_DIRS ("/etc/xdg"), of the user's applications folder and of
//   the applications folders of $XDG_DATA_DIRS ("/usr/local/share",
//   "/usr/share"). A named entry counts only when its desktop file is in
//   the user's or one of those applications folders.
// - The entry runs the bundle's executable with the opened link as its one
//   argument. The path is quoted only when it holds a character that the
//   desktop entry's quoting rule reserves (a blank, a quote, "$", ...), so
//   that no character of it can add an argument; "%" never makes a field
//   code; a path holding a control character is refused.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Base/value_or_error.h"

namespace Platform::UrlSchemeHandlers {

// Replaces the file at the path by one holding exactly the content.
using FileWriter = std::function<util::VoidOrError(const std::string& path, const std::string& content)>;

// The text of the desktop entry named `name` that opens links of the schemes
// with the executable of the bundle (".../Name.app/Contents/MacOS/Name").
util::ValueOrError<std::string> DesktopEntryText(
    const std::string& name, const std::string& bundle, const std::vector<std::string>& schemes);

// mimeapps.list text with `desktopId` as the only default of the scheme's
// type, every other line as in `list`.
std::string WithDefaultHandler(const std::string& list, const std::string& scheme, const std::string& desktopId);

// Writes the desktop entry `desktopId` (DesktopEntryText) into the user's
// applications folder, making the folder when missing.
util::VoidOrError RegisterApplication(const std::string& desktopId, const std::string& name, const std::string& bundle,
    const std::vector<std::string>& schemes, const FileWriter& write);

// The desktop id of the scheme's default handler: in the first mimeapps.list
// of the order above that names one under "[Default Applications]", the
// first named entry whose desktop file exists; none when there is none.
std::optional<std::string> DefaultHandler(const std::string& scheme);

// Makes `desktopId` the user's default handler of the scheme in
// mimeapps.list, making the configuration folder when missing.
util::VoidOrError SetDefaultHandler(const std::string& scheme, const std::string& desktopId, const FileWriter& write);

}  // namespace Platform::UrlSchemeHandlers
