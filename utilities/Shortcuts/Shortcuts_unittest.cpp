/*
 * Checks the conversions of shortcut states: type names, payload parsing and writing, the derived
 * start menu entries and the JSON for the log. The tests call free functions on small literal maps
 * and dictionaries, so they need no fixture and share no state.
 */
#include "Shortcuts/Shortcuts.h"

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace {

using Shortcuts::ShortcutStates;
using Shortcuts::ShortcutType;

// Wraps the content in the "data" level that the parser requires.
Base::QelValue::Dict Payload(Base::QelValue::Dict data)
{
    return Base::QelValue::Dict().Set(L"data", std::move(data));
}

TEST(ShortcutsTest, NamesOfTheTypes)
{
    EXPECT_STREQ(Shortcuts::ShortcutTypeToString(ShortcutType::StartMenuRemove), "StartMenuRemove");
    // Records assertion reports from here on, so the report caused by the next call can be counted
    // and its function name compared.
    TestSupport::AssertRecorder asserts;
    EXPECT_STREQ(Shortcuts::ShortcutTypeToString(static_cast<ShortcutType>(7)), "UNKNOWN");
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].function, "ShortcutTypeToString");
}

TEST(ShortcutsTest, PayloadParsing)
{
    // The key sits at the top level instead of under "data", so the shape check must refuse it.
    auto missingData = Shortcuts::ParseShortcutSettingsPayload(Base::QelValue::Dict().Set(L"desktop", true));
    ASSERT_TRUE(missingData.has_error());
    // rfind with position 0 tests for a prefix. The shape error that follows the prefix is
    // deliberately left open.
    EXPECT_EQ(missingData.get_error().rfind("Invalid core message: ", 0), 0u);

    auto wrongType = Shortcuts::ParseShortcutSettingsPayload(Payload(Base::QelValue::Dict().Set(L"desktop", L"yes")));
    ASSERT_TRUE(wrongType.has_error());
    EXPECT_EQ(wrongType.get_error().rfind("Invalid core message: ", 0), 0u);

    // Nulls pass the shape check but provide no state, which leads to the other error.
    auto nulls = Shortcuts::ParseShortcutSettingsPayload(
        Payload(Base::QelValue::Dict().Set(L"desktop", Base::QelValue()).Set(L"startMenu", Base::QelValue())));
    ASSERT_TRUE(nulls.has_error());
    EXPECT_EQ(nulls.get_error(), "No shortcut settings found");

    auto parsed = Shortcuts::ParseShortcutSettingsPayload(
        Payload(Base::QelValue::Dict().Set(L"systemStartup", true).Set(L"desktop", false)));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(
        parsed.get_value(), (ShortcutStates{{ShortcutType::Desktop, false}, {ShortcutType::StartMenuAutoStart, true}}));
    // The desktop key comes first although it was set last, and its false is written instead of
    // being dropped.
    EXPECT_EQ(Base::WriteJson(Shortcuts::ShortcutStatesToPayload(parsed.get_value())),
        L"{\"desktop\":false,\"systemStartup\":true}");
}

TEST(ShortcutsTest, StartMenuExpansion)
{
    // Both flags are true, yet launch being off must force both derived entries to false.
    const ShortcutStates off{{ShortcutType::StartMenuLaunch, false}};
    EXPECT_EQ(Shortcuts::ExpandStartMenuShortcuts(off, true, true),
        (ShortcutStates{{ShortcutType::StartMenuLaunch, false}, {ShortcutType::StartMenuRemove, false},
            {ShortcutType::StartMenuDiagnostics, false}}));
    // Only diagnostics is requested, so it is added while the existing remove state keeps its
    // false.
    const ShortcutStates on{{ShortcutType::StartMenuLaunch, true}, {ShortcutType::StartMenuRemove, false}};
    EXPECT_EQ(Shortcuts::ExpandStartMenuShortcuts(on, true, false),
        (ShortcutStates{{ShortcutType::StartMenuLaunch, true}, {ShortcutType::StartMenuRemove, false},
            {ShortcutType::StartMenuDiagnostics, true}}));
    // Without a launch entry the map must come back unchanged, even with both flags set.
    const ShortcutStates none{{ShortcutType::Desktop, true}};
    EXPECT_EQ(Shortcuts::ExpandStartMenuShortcuts(none, true, true), none);
}

TEST(ShortcutsTest, SettingsAsJson)
{
    Shortcuts::ShortcutSettings settings;
    // The order of this list has no effect: the map sorts by enumerator value, so Desktop (0)
    // precedes StartMenuAutoStart (4).
    settings.states = {{ShortcutType::StartMenuAutoStart, false}, {ShortcutType::Desktop, true}};
    settings.fromGroupPolicy = true;
    EXPECT_EQ(Base::WriteJson(Shortcuts::ShortcutSettingsToDict(settings)),
        L"{\"fromGroupPolicy\":true,\"states\":{\"Desktop\":true,\"StartMenuAutoStart\":false}}");
}

}  // namespace
