/*
 * Converts shortcut states between the runtimes' JSON payload, the in-memory map and the form
 * written to the log. Parsing and payload writing share one key table, so both directions cover
 * the same three types; the start menu's remove and diagnostics entries have no key there and are
 * derived from the launch entry instead. Throughout, a type absent from the map means "no setting"
 * and is kept apart from false.
 */
#include "Shortcuts/Shortcuts.h"

#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/StringUtil.h"
#include "Utils/Base/ValueStencil.h"

namespace Shortcuts {
namespace {

// The payload keys of the types a runtime can set.
const std::pair<ShortcutType, const wchar_t*> kPayloadKeys[] = {
    {ShortcutType::Desktop, L"desktop"},
    {ShortcutType::StartMenuLaunch, L"startMenu"},
    {ShortcutType::StartMenuAutoStart, L"systemStartup"},
};

}  // namespace

const char* ShortcutTypeToString(ShortcutType type)
{
    // The switch has no default, so a compiler can warn when a new enumerator is not handled. The
    // code after it is reached only by values outside the enumeration, such as a cast integer.
    switch (type) {
    case ShortcutType::Desktop:
        return "Desktop";
    case ShortcutType::StartMenuLaunch:
        return "StartMenuLaunch";
    case ShortcutType::StartMenuRemove:
        return "StartMenuRemove";
    case ShortcutType::StartMenuDiagnostics:
        return "StartMenuDiagnostics";
    case ShortcutType::StartMenuAutoStart:
        return "StartMenuAutoStart";
    }
    QEL_ASSERT(false);
    return "UNKNOWN";
}

std::string ShortcutTypeToStdString(ShortcutType type)
{
    return ShortcutTypeToString(type);
}

std::ostream& operator<<(std::ostream& out, ShortcutType type)
{
    return out << ShortcutTypeToString(type);
}

std::optional<bool> GetShortcutState(const ShortcutStates& states, ShortcutType type)
{
    auto found = states.find(type);
    if (found == states.end())
        return std::nullopt;
    return found->second;
}

util::ValueOrError<ShortcutStates> ParseShortcutSettingsPayload(const Base::QelValue::Dict& payload)
{
    using Options = Base::ValueDictStencil::Options;
    // A key may be absent or null, yet a value of another type, such as the text "yes", fails
    // validation.
    const Options optional = Options().MayBeMissing().CanBeNull();
    Base::ValueDictStencil data;
    for (const auto& [type, key] : kPayloadKeys)
        data.RequireBool(key, optional);
    Base::ValueDictStencil stencil;
    stencil.RequireDict(L"data", Options().MustExist(), data).For(payload);
    if (util::VoidOrError valid = stencil.Validate(); valid.has_error())
        return util::MakeError("Invalid core message: " + valid.get_error());

    ShortcutStates states;
    // FindDict can be dereferenced without a check because validation has just required "data" to
    // exist as a dictionary. Keep this after Validate.
    const Base::QelValue::Dict& content = *payload.FindDict(L"data");
    for (const auto& [type, key] : kPayloadKeys) {
        // Null and absent keys both yield no boolean here, so {"desktop": true, "startMenu": null}
        // gives a map with the desktop entry alone.
        if (std::optional<bool> state = content.FindBool(key))
            states[type] = *state;
    }
    if (states.empty())
        return util::MakeError("No shortcut settings found");
    return states;
}

Base::QelValue::Dict ShortcutStatesToPayload(const ShortcutStates& states)
{
    Base::QelValue::Dict payload;
    // Walks the key table and not the map, so states without a payload key drop out. A false state
    // is written; only an absent one is omitted.
    for (const auto& [type, key] : kPayloadKeys) {
        if (std::optional<bool> state = GetShortcutState(states, type))
            payload.Set(key, *state);
    }
    return payload;
}

ShortcutStates ExpandStartMenuShortcuts(const ShortcutStates& states, bool diagnostics, bool removal)
{
    ShortcutStates expanded = states;
    std::optional<bool> launch = GetShortcutState(states, ShortcutType::StartMenuLaunch);
    // Without a launch setting there is nothing to derive from, and remove or diagnostics entries
    // already in the map stay as they are.
    if (!launch)
        return expanded;
    // Switching the launch entry off overrides both derived entries, whatever the flags say.
    if (!*launch) {
        expanded[ShortcutType::StartMenuDiagnostics] = false;
        expanded[ShortcutType::StartMenuRemove] = false;
        return expanded;
    }
    // A false flag does not switch its entry off; it leaves whatever the input had. With launch on
    // and removal false, an existing remove state of false stays false.
    if (diagnostics)
        expanded[ShortcutType::StartMenuDiagnostics] = true;
    if (removal)
        expanded[ShortcutType::StartMenuRemove] = true;
    return expanded;
}

Base::QelValue::Dict ShortcutSettingsToDict(const ShortcutSettings& settings)
{
    Base::QelValue::Dict states;
    for (const auto& [type, state] : settings.states)
        states.Set(UTF8ToWide(ShortcutTypeToString(type)), state);
    Base::QelValue::Dict dict;
    dict.Set(L"fromGroupPolicy", settings.fromGroupPolicy);
    dict.Set(L"states", std::move(states));
    return dict;
}

}  // namespace Shortcuts
