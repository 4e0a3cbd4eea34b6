#pragma once

// The operating-system shortcuts of an application (desktop, start menu with
// its derived remove and diagnostics entries, automatic start) and their
// conversions to and from the JSON the runtimes and the log use. A type
// missing from a states map has no setting, neither on nor off.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "Utils/Base/QelValue.h"
#include "Utils/Base/value_or_error.h"

namespace Shortcuts {

enum class ShortcutType : std::int32_t {
    Desktop = 0,
    StartMenuLaunch = 1,
    StartMenuRemove = 2,
    StartMenuDiagnostics = 3,
    StartMenuAutoStart = 4,
};

using ShortcutStates = std::map<ShortcutType, bool>;

struct ShortcutSettings {
    ShortcutStates states;
    // Set when the entry came from a policy source.
    bool fromGroupPolicy = false;
};

// The type's name; "UNKNOWN", after an assertion report, for a value outside
// the enumeration.
const char* ShortcutTypeToString(ShortcutType type);
std::string ShortcutTypeToStdString(ShortcutType type);
std::ostream& operator<<(std::ostream& out, ShortcutType type);

std::optional<bool> GetShortcutState(const ShortcutStates& states, ShortcutType type);

// The states of a runtime's payload {"data": {"desktop", "startMenu",
// "systemStartup"}}, each optional, boolean or null. Errors: "Invalid core
// message: " and the shape error, or "No shortcut settings found".
util::ValueOrError<ShortcutStates> ParseShortcutSettingsPayload(const Base::QelValue::Dict& payload);
// The content of "data" for the states that have a payload key.
Base::QelValue::Dict ShortcutStatesToPayload(const ShortcutStates& states);
// Derives the start-menu remove and diagnostics entries from the launch
// entry: both off with it, on with it when their flags are set.
ShortcutStates ExpandStartMenuShortcuts(const ShortcutStates& states, bool diagnostics, bool removal);
// {"fromGroupPolicy": bool, "states": {name: bool}} for the log.
Base::QelValue::Dict ShortcutSettingsToDict(const ShortcutSettings& settings);

}  // namespace Shortcuts
