/*
 * Converts registry roots to and from text, builds, compares and prints key addresses, and
 * supplies the standard key paths. Both stream operators go through ToString, which takes the
 * root's name from RootKeyToString, so the printed form is decided in one place.
 */
#include "Utils/Registry/RegistryTypes.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"

namespace Registry {

const char* RootKeyToString(RootKey root)
{
    switch (root) {
    case HKCU:
        return "HKCU";
    case HKLM:
        return "HKLM";
    }
    // Reached only by a value cast from outside the enum. The return below still gives the caller
    // a printable, non-null string when the assert lets execution go on.
    QEL_ASSERT_MSG(false, "Unknown key");
    return "<UNKNOWN>";
}

std::optional<RootKey> RootKeyFromString(const std::string& text)
{
    if (text == "HKCU") {
        return HKCU;
    }
    if (text == "HKLM") {
        return HKLM;
    }
    return std::nullopt;
}

KeyPath::KeyPath(RootKey root, const Base::FilePath& keyPath) : root_key(root), path(keyPath) { }

KeyPath::KeyPath(const KeyPath& parent, const std::string& subkey)
    : root_key(parent.root_key), path(parent.path.Append(Base::FilePath::FromUTF8(subkey)))
{
}

KeyPath KeyPath::GetParent() const
{
    return KeyPath(root_key, path.DirName());
}

bool operator==(const KeyPath& left, const KeyPath& right)
{
    // The roots are compared first, so the paths are normalized only when the roots match.
    return left.root_key == right.root_key &&
        left.path.StripTrailingSeparators().AsUTF8() == right.path.StripTrailingSeparators().AsUTF8();
}

std::string ToString(const KeyPath& key)
{
    return std::string(RootKeyToString(key.root_key)) + ":" + key.path.AsUTF8();
}

std::ostream& operator<<(std::ostream& out, const KeyPath& key)
{
    return out << ToString(key);
}

std::wostream& operator<<(std::wostream& out, const KeyPath& key)
{
    return out << UTF8ToWide(ToString(key));
}

}  // namespace Registry

Base::FilePath GetRegistryKeyPath(RegistryKeyPathType type)
{
    const Base::FilePath settingsRoot = Base::FilePath().Append("Software").Append("Corvane").Append("QEL");
    switch (type) {
    case Policies:
        return Base::FilePath()
            .Append("Software")
            .Append("Microsoft")
            .Append("Windows")
            .Append("CurrentVersion")
            .Append("Policies")
            .Append("Corvane")
            .Append("QEL");
    case Settings:
        return settingsRoot.Append("Settings");
    case SettingsRoot:
        // SettingsRoot leaves the switch to share the final return with values outside the enum,
        // so 0 and 9 both give Software/Corvane/QEL.
        break;
    }
    return settingsRoot;
}
