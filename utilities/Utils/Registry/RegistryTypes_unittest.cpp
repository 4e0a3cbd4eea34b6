/*
 * Pins the text forms and comparison rules of registry key addresses: root names in both
 * directions, standard paths, printing, parents and children, and equality. The tests work on
 * values alone and touch no registry. AssertRecorder captures the assert raised by an unknown
 * root, so that the fallback string can be checked too.
 */
#include "Utils/Registry/RegistryTypes.h"

#include <gtest/gtest.h>

#include <sstream>

#include "AssertRecorder.h"

namespace Registry {
namespace {

TEST(RegistryTypesTest, RootKeyNames)
{
    EXPECT_STREQ(RootKeyToString(HKCU), "HKCU");
    EXPECT_STREQ(RootKeyToString(HKLM), "HKLM");
    EXPECT_EQ(RootKeyFromString("HKLM"), HKLM);
    EXPECT_EQ(RootKeyFromString("HKCU"), HKCU);
    // Near misses in letter case, surrounding spaces, length and emptiness: the whole string has
    // to match and nothing is trimmed.
    for (const char* text : {"hkcu", "HKLM ", " HKLM", "", "HKCUX"}) {
        EXPECT_EQ(RootKeyFromString(text), std::nullopt) << text;
    }

    TestSupport::AssertRecorder recorder;
    EXPECT_STREQ(RootKeyToString(static_cast<RootKey>(7)), "<UNKNOWN>");
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].message, L"Unknown key");
    EXPECT_EQ(recorder.Reports()[0].function, "RootKeyToString");
}

TEST(RegistryTypesTest, StandardKeyPaths)
{
    // Raw numbers instead of enumerator names tie each value to its path, so renumbering the enum
    // fails here. The 9 lies outside the enum and gets the fallback.
    EXPECT_EQ(GetRegistryKeyPath(static_cast<RegistryKeyPathType>(0)).AsUTF8(), "Software/Corvane/QEL");
    EXPECT_EQ(GetRegistryKeyPath(static_cast<RegistryKeyPathType>(1)).AsUTF8(),
        "Software/Microsoft/Windows/CurrentVersion/Policies/Corvane/QEL");
    EXPECT_EQ(GetRegistryKeyPath(static_cast<RegistryKeyPathType>(2)).AsUTF8(), "Software/Corvane/QEL/Settings");
    EXPECT_EQ(GetRegistryKeyPath(static_cast<RegistryKeyPathType>(9)).AsUTF8(), "Software/Corvane/QEL");
}

TEST(RegistryTypesTest, PrintingParentsAndChildren)
{
    const KeyPath settings(HKLM, GetRegistryKeyPath(Settings));
    EXPECT_EQ(ToString(settings), "HKLM:Software/Corvane/QEL/Settings");
    EXPECT_EQ(ToString(KeyPath(HKCU, Base::FilePath())), "HKCU:");

    std::ostringstream narrow;
    narrow << settings;
    EXPECT_EQ(narrow.str(), "HKLM:Software/Corvane/QEL/Settings");
    std::wostringstream wide;
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so two narrow bytes must come out as one wide
    // character.
    wide << KeyPath(HKCU, Base::FilePath("S/\xC3\xA9"));
    EXPECT_EQ(wide.str(), L"HKCU:S/\u00E9");

    const KeyPath root(HKCU, GetRegistryKeyPath(SettingsRoot));
    EXPECT_EQ(ToString(root.GetParent()), "HKCU:Software/Corvane");
    EXPECT_EQ(ToString(KeyPath(root, "InstalledStandaloneApps")), "HKCU:Software/Corvane/QEL/InstalledStandaloneApps");
}

TEST(RegistryTypesTest, Equality)
{
    const Base::FilePath path("Software/Corvane/QEL");
    EXPECT_EQ(KeyPath(HKCU, path), KeyPath(HKCU, Base::FilePath("Software/Corvane/QEL/")));
    // The doubled separator sits inside the path, not at its end, and still has to compare equal.
    EXPECT_EQ(KeyPath(HKCU, path), KeyPath(HKCU, Base::FilePath("Software//Corvane/QEL")));
    EXPECT_FALSE(KeyPath(HKCU, path) == KeyPath(HKCU, Base::FilePath("Software/corvane/QEL")));
    EXPECT_FALSE(KeyPath(HKCU, path) == KeyPath(HKLM, path));
}

}  // namespace
}  // namespace Registry
