#pragma once

// The "AppUniqueLogIdProvider" service: a short numeric id for each
// application, derived from its normalised manifest URL alone, so the same
// application has the same id in every run and on every machine. The id
// begins every log line about the application and is handed to its runtime.
// The factory builds the service on first request.

#include <string>

#include "App/AppConfigUrl.h"
#include "App/ApplicationId.h"
#include "Service/DependencyManager.h"
#include "Service/QelService.h"
#include "Service/ServiceFactory.h"
#include "Utils/Base/Singleton.h"

namespace App {

class AppUniqueLogIdProvider : public QelService {
public:
    // The id of the application with this manifest URL text: six decimal
    // digits, or empty when the URL normalises to nothing.
    virtual std::wstring GetUniqueLogId(const std::wstring& appConfigUrl) = 0;
    // The same for a parsed manifest URL.
    virtual std::wstring GetUniqueLogId(const QEL::AppConfigUrl& appConfigUrl) = 0;
};

class AppUniqueLogIdProviderFactory : public ServiceFactory {
public:
    static AppUniqueLogIdProviderFactory* GetInstance();
    // The provider; null only while a testing factory builds none.
    static AppUniqueLogIdProvider* GetForContext();

private:
    friend class Singleton<AppUniqueLogIdProviderFactory>;
    AppUniqueLogIdProviderFactory();

    std::unique_ptr<QelService> BuildServiceInstanceFor() const override;
};

}  // namespace App

// The prefix of log lines about an application: its log id and " | ", or
// nothing when it has no log id.
std::wstring GetAppLogPrefix(const App::ApplicationId& id);
std::wstring GetAppLogPrefix(const QEL::AppConfigUrl& appConfigUrl);
