#pragma once

// Puts an "AppUniqueLogIdProvider" in place for its lifetime that gives the
// listed applications (by manifest URL text, or by the normalised URL of a
// parsed one) their log ids and every other application none.
// Header-only, like AssertRecorder: the test executable links the service
// code through the library under test.

#include <map>
#include <memory>
#include <string>

#include "App/AppUniqueLogIdProvider.h"
#include "Service/ServiceFactory.h"

namespace TestSupport {

class ScopedAppLogIds {
public:
    // Application id to log id.
    explicit ScopedAppLogIds(std::map<std::wstring, std::wstring> logIds)
        : m_factory(App::AppUniqueLogIdProviderFactory::GetInstance(),
              [logIds = std::move(logIds)] { return std::make_unique<Provider>(logIds); })
    {
    }

private:
    class Provider : public App::AppUniqueLogIdProvider {
    public:
        explicit Provider(std::map<std::wstring, std::wstring> logIds) : m_logIds(std::move(logIds)) { }
        std::wstring GetUniqueLogId(const std::wstring& appConfigUrl) override
        {
            auto it = m_logIds.find(appConfigUrl);
            return it == m_logIds.end() ? std::wstring() : it->second;
        }
        std::wstring GetUniqueLogId(const QEL::AppConfigUrl& appConfigUrl) override
        {
            return GetUniqueLogId(appConfigUrl.GetUrl());
        }

    private:
        std::map<std::wstring, std::wstring> m_logIds;
    };

    ScopedTestingFactory m_factory;
};

}  // namespace TestSupport
