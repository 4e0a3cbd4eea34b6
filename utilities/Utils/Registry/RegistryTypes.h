#pragma once

// The address of a registry key: a root (the current user's or the machine's
// registry) and a key path below it whose components are joined with "/".
// A key path never contains a backslash.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Utils/Base/FilePath.h"

namespace Registry {

enum RootKey : std::int32_t {
    HKCU = 0,
    HKLM = 1,
};

// "HKCU" or "HKLM"; any other value asserts and gives "<UNKNOWN>".
const char* RootKeyToString(RootKey root);
// The root named exactly (byte for byte) "HKCU" or "HKLM".
std::optional<RootKey> RootKeyFromString(const std::string& text);

struct KeyPath {
    KeyPath(RootKey root, const Base::FilePath& keyPath);
    // The parent's root and the parent's path joined with the subkey.
    KeyPath(const KeyPath& parent, const std::string& subkey);

    KeyPath GetParent() const;

    RootKey root_key;
    Base::FilePath path;
};

// Same root and the same path after StripTrailingSeparators, letter case
// counting.
bool operator==(const KeyPath& left, const KeyPath& right);

// The root's name, ':' and the path exactly as stored, e.g.
// "HKCU:Software/Corvane/QEL".
std::string ToString(const KeyPath& key);
std::ostream& operator<<(std::ostream& out, const KeyPath& key);
std::wostream& operator<<(std::wostream& out, const KeyPath& key);

}  // namespace Registry

enum RegistryKeyPathType {
    SettingsRoot = 0,
    Policies = 1,
    Settings = 2,
};

// The standard key paths; any value other than Policies and Settings gives
// the SettingsRoot path.
Base::FilePath GetRegistryKeyPath(RegistryKeyPathType type);
