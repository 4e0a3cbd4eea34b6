#pragma once

// The "AppUniqueLogIdProvider" service: a short numeric id for each
// application, derived from its manifest URL alone, that begins every log line
// about it. While no provider is built, applications have no log id and their
// log lines no prefix.

#include <string>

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
};

class AppUniqueLogIdProviderFactory : public ServiceFactory {
public:
    static AppUniqueLogIdProviderFactory* GetInstance();
    // The provider, or null while none is built.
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
