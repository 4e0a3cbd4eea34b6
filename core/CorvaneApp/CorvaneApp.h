#pragma once

// One application the program deals with: a manifest URL and what the program
// learns and decides while it loads, launches, watches and removes it. Always
// owned through std::shared_ptr.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/AppConfigUrl.h"
#include "App/AppTypes.h"
#include "Utils/Base/StatusCode.h"
#include "Utils/CommandLine/CommandLineInfo.h"

class CorvaneApp : public std::enable_shared_from_this<CorvaneApp> {
public:
    // Called once per load with the application and whether the load ended
    // with a launched runtime.
    using LoadCallbackFn = std::function<void(std::shared_ptr<CorvaneApp>, bool)>;

    CorvaneApp(const QEL::AppConfigUrl& appConfigUrl, const CommandLineInfo& commandLineInfo, App::Type type);
    virtual ~CorvaneApp();

    CorvaneApp(const CorvaneApp&) = delete;
    CorvaneApp& operator=(const CorvaneApp&) = delete;

    // The normalised manifest URL text, which is also the application's id.
    std::wstring GetAppConfigUrl() const;
    // The support address the manifest gives; empty when it gives none.
    std::wstring GetSupportEmail() const;
    // The text and status of the last recorded failure; the status is
    // UnknownAppLoadFailure while none is recorded.
    std::wstring GetLastError() const;
    StatusCode GetStatusCode() const;

    std::optional<App::LoadOrigin> GetLoadOrigin() const;
    bool IsLoadOriginEqualTo(App::LoadOrigin origin) const;
    void SetLoadOrigin(App::LoadOrigin origin);
    void ResetLoadOrigin();

    bool IsAppLoggerRegistered() const;
    // Ends the application's log with the reason; only logs when it has none.
    void UnregisterAppLogger(const std::wstring& reason);

private:
    QEL::AppConfigUrl m_appConfigUrl;
    std::wstring m_supportEmail;
    CommandLineInfo m_commandLineInfo;
    std::wstring m_lastError;
    StatusCode m_statusCode = StatusCode::UnknownAppLoadFailure;
    App::Type m_type;
    bool m_appLoggerRegistered = false;
    std::optional<App::LoadOrigin> m_loadOrigin;
};
