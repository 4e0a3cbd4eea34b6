#pragma once

// What the message bus, the topic handlers, the relauncher, the link handling
// and the application objects ask of the program's application core: make
// applications from manifest URLs, queue them for loading, find, close and
// remove them, and report errors to the user. The main object implements it
// and lives for the whole process.

#include <cstdint>
#include <memory>
#include <string>

#include "App/AppConfigUrl.h"
#include "App/AppTypes.h"
#include "Utils/Base/StatusCode.h"

class CommandLineInfo;
class CorvaneApp;

// 1 lets CreateApp show the errors it meets to the user; any other value keeps
// it silent.
enum class ShowErrors : int32_t { No = 0, Yes = 1 };

class ApplicationsController {
public:
    // A status other than Success without an application, or Success with one.
    struct CreateAppResult {
        explicit CreateAppResult(StatusCode failure);
        explicit CreateAppResult(std::shared_ptr<CorvaneApp> created);

        StatusCode status;
        std::shared_ptr<CorvaneApp> app;
    };

    virtual ~ApplicationsController() = default;

    // The two texts are accepted and not used.
    virtual CreateAppResult CreateApp(QEL::AppConfigUrl url, const CommandLineInfo& commandLine, App::Type type,
        const std::wstring& unused1, const std::wstring& unused2, ShowErrors showErrors) = 0;
    // The manifest URL that the app directory knows under a name; false when
    // it cannot be resolved.
    virtual bool ResolveAppDirectoryName(const std::wstring& name, std::wstring& manifestUrl) = 0;
    // One line on standard output and one error box (unless boxes are off).
    virtual void ReportError(const std::wstring& headline, const std::shared_ptr<CorvaneApp>& app,
        const std::wstring& url, const std::wstring& details, const std::wstring& error,
        const std::wstring& supportAddress) = 0;
    virtual void AddAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin) = 0;
    // The loaded application with that manifest URL text, or empty.
    virtual std::shared_ptr<CorvaneApp> GetApp(const std::wstring& key) = 0;
    virtual void OnAppClosed(const std::wstring& manifestUrl) = 0;
    virtual StatusCode RemoveApp(const QEL::AppConfigUrl& url, const CommandLineInfo& commandLine) = 0;
};
