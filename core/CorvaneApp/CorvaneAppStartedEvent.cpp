/*
 * Copies five optional strings from the started event's dictionary into m_startedEvent, which the
 * getter hands out by reference. Each parse replaces the whole struct, so nothing of an earlier
 * event remains.
 */
#include "CorvaneApp/CorvaneApp.h"

namespace {

std::optional<std::wstring> StringAt(const Base::QelValue::Dict& data, Base::KeyPath path)
{
    // A null lookup becomes nullopt, so a missing key stays distinct from an empty string.
    const std::wstring* value = data.FindStringByPath(path);
    return value ? std::optional<std::wstring>(*value) : std::nullopt;
}

}  // namespace

void CorvaneApp::ParseStartedEvent(const Base::QelValue::Dict& data)
{
    m_startedEvent = StartedEventDetails{
        .uuid = StringAt(data, {L"uuid"}),
        .clientType = StringAt(data, {L"client", L"type"}),
        .clientVersion = StringAt(data, {L"client", L"version"}),
        .parentAppUuid = StringAt(data, {L"parentApp", L"uuid"}),
        .parentAppConfigUrl = StringAt(data, {L"parentApp", L"configUrl"}),
    };
}

const CorvaneApp::StartedEventDetails& CorvaneApp::GetStartedEventDetails() const
{
    return m_startedEvent;
}
