/*
 * Keeps one JSON dictionary as a message payload, copied in by FromDict and changed key by key
 * through the setters. GetAction reads back through a type-checked lookup, so whatever was stored
 * under the action key need not be a string. The started-event stencil stands apart from that
 * state: it describes the expected shape from the inner objects outwards, and a caller learns of a
 * mismatch only by running Validate on the result.
 */
#include "MessageBus/QelMessagePayload.h"

namespace MessageBus {

namespace {

constexpr const wchar_t* kAction = L"action";

}  // namespace

util::ValueOrError<QelMessagePayload> QelMessagePayload::FromDict(const Base::QelValue::Dict& dict)
{
    QelMessagePayload payload;
    payload.m_dict = dict;
    return payload;
}

Base::ValueDictStencil QelMessagePayload::GetStartedEventStencil(const Base::QelValue::Dict& payload)
{
    using Options = Base::ValueDictStencil::Options;
    const Options object = Options().MustExist();
    const Options optionalString = Options().MayBeMissing().CanBeNull();

    Base::ValueDictStencil client;
    client.RequireString(L"type", optionalString).RequireString(L"version", optionalString);
    Base::ValueDictStencil parentApp;
    parentApp.RequireString(L"uuid", optionalString).RequireString(L"configUrl", optionalString);
    Base::ValueDictStencil data;
    data.RequireDict(L"client", object, client)
        .RequireDict(L"parentApp", object, parentApp)
        .RequireString(L"uuid", optionalString)
        .RequireString(L"appName", optionalString)
        .RequireString(L"contentUrl", optionalString);

    Base::ValueDictStencil stencil;
    stencil.For(payload).RequireDict(L"data", object, data);
    return stencil;
}

void QelMessagePayload::SetAction(const std::wstring& action)
{
    SetString(kAction, action);
}

std::optional<std::wstring> QelMessagePayload::GetAction() const
{
    // A number such as 3 under the key gives no action, while an empty string is still an action
    // and comes back as L"".
    const std::wstring* action = m_dict.FindString(kAction);
    return action ? std::optional<std::wstring>(*action) : std::nullopt;
}

void QelMessagePayload::SetString(const std::wstring& key, const std::wstring& value)
{
    m_dict.Set(key, value);
}

void QelMessagePayload::SetBool(const std::wstring& key, bool value)
{
    m_dict.Set(key, value);
}

void QelMessagePayload::SetNull(const std::wstring& key)
{
    // The key stays in the dictionary holding a null; it is not removed.
    m_dict.Set(key, Base::QelValue());
}

}  // namespace MessageBus
