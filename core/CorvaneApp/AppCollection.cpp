/*
 * Keeps applications in a deque in arrival order: PushBack appends at the back, and PopFront,
 * Front and the load origin searches start from the front, so the first match is the one that has
 * waited longest. Null arguments and an empty queue raise an assertion and are then also handled,
 * by returning null or doing nothing. The operations that change the queue write a debug line with
 * the collection's name and the application's URL, while the queries stay silent.
 */
#include "CorvaneApp/AppCollection.h"

#include <algorithm>

#include "App/AppUniqueLogIdProvider.h"
#include "CorvaneApp/CorvaneApp.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Log/QelLog.h"

namespace App {

namespace {

void LogOperation(const std::string& collection, const wchar_t* operation, const CorvaneApp& app)
{
    const std::wstring url = app.GetAppConfigUrl();
    QEL_LOG(DEBUG, "APP_COLLECTION") << GetAppLogPrefix(url) << collection << operation << url;
}

}  // namespace

AppCollection::AppCollection(const char* name) : m_name(name) { }

bool AppCollection::Empty() const
{
    return m_apps.empty();
}

size_t AppCollection::Size() const
{
    return m_apps.size();
}

bool AppCollection::Has(const std::shared_ptr<CorvaneApp>& app) const
{
    QEL_ASSERT(app);
    return std::find(m_apps.begin(), m_apps.end(), app) != m_apps.end();
}

void AppCollection::PushBack(std::shared_ptr<CorvaneApp> app)
{
    QEL_ASSERT(app);
    if (!app) {
        return;
    }
    // A duplicate is reported but still appended, so the queue can hold the same pointer twice.
    QEL_ASSERT(!Has(app));
    // Logged before the move below, which leaves app null.
    LogOperation(m_name, L": PushBack ", *app);
    m_apps.push_back(std::move(app));
}

std::shared_ptr<CorvaneApp> AppCollection::PopFront()
{
    QEL_ASSERT(!Empty());
    if (Empty()) {
        return nullptr;
    }
    std::shared_ptr<CorvaneApp> app = m_apps.front();
    m_apps.pop_front();
    LogOperation(m_name, L": PopFront: ", *app);
    return app;
}

std::shared_ptr<CorvaneApp> AppCollection::Front() const
{
    QEL_ASSERT(!Empty());
    return Empty() ? nullptr : m_apps.front();
}

// Erases just the match nearest the front, so a pointer held twice stays in once. One that is not
// held raises the assertion and is logged, and the queue stays unchanged.
void AppCollection::Remove(const std::shared_ptr<CorvaneApp>& app)
{
    QEL_ASSERT(app);
    if (!app) {
        return;
    }
    const auto found = std::find(m_apps.begin(), m_apps.end(), app);
    QEL_ASSERT(Has(app));
    LogOperation(m_name, L": Remove ", *app);
    if (found != m_apps.end()) {
        m_apps.erase(found);
    }
}

std::shared_ptr<CorvaneApp> AppCollection::GetOldestAppWithLoadOriginEuqalTo(LoadOrigin origin) const
{
    const auto found = std::find_if(
        m_apps.begin(), m_apps.end(), [origin](const auto& app) { return app->IsLoadOriginEqualTo(origin); });
    return found == m_apps.end() ? nullptr : *found;
}

std::shared_ptr<CorvaneApp> AppCollection::GetOldestAppWithLoadOriginNotEqualTo(LoadOrigin origin) const
{
    const auto found = std::find_if(m_apps.begin(), m_apps.end(), [origin](const auto& app) {
        const auto appOrigin = app->GetLoadOrigin();
        // An application without a load origin matches neither search; without the first test it
        // would count as different.
        return appOrigin && *appOrigin != origin;
    });
    return found == m_apps.end() ? nullptr : *found;
}

}  // namespace App
