#pragma once

// What application objects reach of the program, made for one test: a data
// folder of its own (XDG_DATA_HOME, so the apps folder and the registry file
// lie inside it), the configuration, the state cache, the registry, an
// analytics collector, the desktop-owner settings (services on unless the
// test switches them off), a process command line of the test's choosing,
// an applications controller that makes, finds, queues and closes
// applications the way the main object does, recording each step, and the services they ask
// for: log ids (none unless given), the runtime manager (none unless given)
// and the real fuzzy version matcher, each ended with the host. Loads report to
// OnAppLoaded, which expects the application in its loading list, as the main
// object does, so a second report of one load fails the test.
// Header-only, like AssertRecorder.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Analytics/AnalyticsCollectorImpl.h"
#include "Analytics/EmptyEventSupplierImpl.h"
#include "App/AppConfig.h"
#include "App/ResourceFactory.h"
#include "Cache/QELCache.h"
#include "Config/MasterConfig.h"
#include "CorvaneApp/CorvaneApp.h"
#include "DesktopOwnerSettings/DesktopOwnerSettingsConfig.h"
#include "Interfaces/ApplicationsController.h"
#include "ReleaseServer.h"
#include "ScopedAppLogIds.h"
#include "ScopedEnvironment.h"
#include "ScriptedRuntimeManager.h"
#include "TempFolder.h"
#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/FileSystem/FileSystem.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherFactory.h"
#include "Utils/FuzzyVersion/FuzzyVersionMatcherImpl.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Registry/FileBasedRegistry.h"

#include "FileText.h"
#include "PolicyContainers.h"

namespace TestSupport {

class AppObjectHost : public ApplicationsController {
public:
    // The desktop-owner settings with their services switch and service
    // manifest URLs set by the test, and, once the test gives one, a
    // settings document with its system applications, policies, allow list
    // and trusted legacy apps (until then the answers are those of no
    // document).
    class DesktopOwnerSettings : public DesktopOwnerSettingsConfig {
    public:
        bool AreServicesEnabled() const override { return servicesEnabled; }
        std::wstring GetServiceManifestUrl(const std::wstring& name) const override
        {
            const auto found = serviceManifestUrls.find(name);
            return found == serviceManifestUrls.end() ? std::wstring() : found->second;
        }
        bool DesktopOwnerFileExists() const override
        {
            return document ? true : DesktopOwnerSettingsConfig::DesktopOwnerFileExists();
        }
        bool ApplicationSettingsExists() const override
        {
            return document ? document->FindDict(L"applicationSettings") != nullptr
                            : DesktopOwnerSettingsConfig::ApplicationSettingsExists();
        }
        Base::QelValue::Dict GetApplicationSettings() const override
        {
            const Base::QelValue::Dict* settings = document ? document->FindDict(L"applicationSettings") : nullptr;
            return settings
                ? *settings
                : (document ? Base::QelValue::Dict() : DesktopOwnerSettingsConfig::GetApplicationSettings());
        }
        Base::QelValue::List GetServices() const override
        {
            const Base::QelValue::List* services = document ? document->FindList(L"services") : nullptr;
            return services ? *services
                            : (document ? Base::QelValue::List() : DesktopOwnerSettingsConfig::GetServices());
        }
        Base::QelValue::Dict GetSystemApps() const override
        {
            return document ? systemApps : DesktopOwnerSettingsConfig::GetSystemApps();
        }
        std::wstring GetWhitelistJson() const override
        {
            const Base::QelValue::Dict* whitelist = document ? document->FindDict(L"whitelist") : nullptr;
            return whitelist ? Base::WriteJson(*whitelist)
                             : (document ? std::wstring() : DesktopOwnerSettingsConfig::GetWhitelistJson());
        }
        std::vector<std::wstring> GetTrustedLegacyApps() const override
        {
            if (!document) {
                return DesktopOwnerSettingsConfig::GetTrustedLegacyApps();
            }
            std::vector<std::wstring> patterns;
            if (const Base::QelValue::List* listed = document->FindList(L"trustedLegacyApps")) {
                for (const Base::QelValue& pattern : *listed) {
                    if (pattern.is_string()) {
                        patterns.push_back(pattern.GetWString());
                    }
                }
            }
            return patterns;
        }
        const ::DesktopOwnerSettings::DosReader* GetDosReader() const override { return &m_reader; }

        bool servicesEnabled = true;
        std::map<std::wstring, std::wstring> serviceManifestUrls;
        std::optional<Base::QelValue::Dict> document;
        Base::QelValue::Dict systemApps;
        // The settings' policies, by name (a URL pattern, or "default").
        const std::unique_ptr<App::PoliciesContainer> policies = MakePoliciesContainer();

    private:
        class Reader : public ::DesktopOwnerSettings::DosReader {
        public:
            explicit Reader(const App::PoliciesContainer* policies) : m_policies(policies) { }
            const App::PoliciesContainer* GetPoliciesContainer() const override { return m_policies; }

        private:
            const App::PoliciesContainer* m_policies;
        };

        Reader m_reader{policies.get()};
    };

    // processSwitches: the process command line after the program's name.
    explicit AppObjectHost(const std::vector<std::wstring>& processSwitches = {})
        : m_environment({{"XDG_DATA_HOME", m_data.Path().c_str()}}),
          m_processCommandLine(ProcessCommandLine(processSwitches), L""),
          m_cache(std::make_shared<QEL::Models::QELCache>(
              std::make_shared<FileSystem>(), (m_data.Path() / "cache.dat").wstring())),
          m_registry(FileBasedRegistry::Create()),
          m_collector(std::make_unique<Analytics::EmptyEventSupplierImpl>())
    {
        host.controller = this;
        host.isAppSecure = [this](std::shared_ptr<CorvaneApp>, std::shared_ptr<IAppConfig>) { return secure; };
        host.cache = m_cache;
        host.assetsUrl = L"https://assets.invalid/release/";
        host.processCommandLine = &m_processCommandLine;
        host.masterConfig = &masterConfig;
        host.desktopOwnerSettings = &desktopOwnerSettings;
        host.registry = m_registry.get();
        host.analyticsCollector = &m_collector;
    }

    // The log id of each listed application (by normalised manifest URL).
    void SetLogIds(std::map<std::wstring, std::wstring> logIds)
    {
        m_logIds.reset();
        m_logIds.emplace(std::move(logIds));
    }

    void SetRuntimeManager(std::shared_ptr<QEL::RuntimeManager> manager)
    {
        m_runtimeManager.reset();
        m_runtimeManager.emplace(std::move(manager));
    }

    // A manifest served by the endpoint as /files/<name>; its URL.
    static std::wstring Serve(const ReleaseServer& server, const std::string& name, const std::string& json)
    {
        WriteFileText(server.FilesFolder() / name, json);
        return UTF8ToWide(server.HttpUrl("/files/" + name));
    }

    // A new application, as the main object's CreateApp makes it, without
    // its services.
    std::shared_ptr<CorvaneApp> Make(const std::wstring& url, const std::vector<std::wstring>& appSwitches = {},
        App::Type type = App::Type::Application)
    {
        return CreateCorvaneApp(
            QEL::AppConfigUrl(url), LoadCallback(), CommandLineInfo(ProcessCommandLine(appSwitches), L""), type, host);
    }

    // A new application whose manifest is the text, read from nowhere.
    std::shared_ptr<CorvaneApp> MakeFromText(const std::wstring& url, const std::wstring& manifest,
        const std::vector<std::wstring>& appSwitches = {}, App::Type type = App::Type::Application)
    {
        return std::make_shared<CorvaneApp>(QEL::AppConfigUrl(url), LoadCallback(),
            CommandLineInfo(ProcessCommandLine(appSwitches), L""), type, host,
            [manifest](
                const Base::FilePath& installDirectory, const QEL::AppConfigUrl& appConfigUrl, bool parseOverride) {
                auto write = [](const Base::FilePath& path, const std::string& text) {
                    return Base::WriteFileAtomically(path, text, 0600, Base::WriterLock::None);
                };
                return std::make_shared<AppConfig>(std::make_shared<ResourceFactory>(),
                    std::make_unique<TextLoader>(manifest), write, installDirectory, appConfigUrl, parseOverride);
            });
    }

    // Runs the load as the main object starts it.
    void Load(const std::shared_ptr<CorvaneApp>& app)
    {
        m_loading.insert(app.get());
        app->StartLoad();
    }

    CorvaneApp::LoadCallbackFn LoadCallback()
    {
        return [this](std::shared_ptr<CorvaneApp> app, bool launched) { OnAppLoaded(app, launched); };
    }

    void OnAppLoaded(const std::shared_ptr<CorvaneApp>& app, bool launched)
    {
        EXPECT_EQ(m_loading.erase(app.get()), 1u) << "a load reported twice";
        reports.push_back({app, launched});
    }

    // ApplicationsController.
    CreateAppResult CreateApp(QEL::AppConfigUrl url, const CommandLineInfo& commandLine, App::Type type,
        const std::wstring&, const std::wstring&, ShowErrors) override
    {
        const auto app = CreateCorvaneApp(url, LoadCallback(), commandLine, type, host);
        if (!app->GetLastError().empty()) {
            return CreateAppResult(app->GetStatusCode());
        }
        if (!app->StartServices()) {
            return CreateAppResult(app->GetStatusCode());
        }
        events.push_back(L"created " + app->GetAppConfigUrl());
        return CreateAppResult(app);
    }
    bool ResolveAppDirectoryName(const std::wstring& name, std::wstring& manifestUrl) override
    {
        resolvedNames.push_back(name);
        const auto found = directoryNames.find(name);
        if (found == directoryNames.end()) {
            return false;
        }
        manifestUrl = found->second;
        return true;
    }
    void ReportError(const std::wstring& headline, const std::shared_ptr<CorvaneApp>&, const std::wstring& url,
        const std::wstring& details, const std::wstring& error, const std::wstring& supportAddress) override
    {
        errorReports.push_back(headline + L"|" + url + L"|" + details + L"|" + error + L"|" + supportAddress);
    }
    void AddAppToLoadQueue(std::shared_ptr<CorvaneApp> app, App::LoadOrigin origin) override
    {
        app->SetLoadOrigin(origin);
        events.push_back(L"queued " + app->GetAppConfigUrl());
        queued.push_back(app);
    }
    std::shared_ptr<CorvaneApp> GetApp(const std::wstring& key) override
    {
        const auto found = loaded.find(key);
        return found == loaded.end() ? nullptr : found->second;
    }
    void OnAppClosed(const std::wstring& manifestUrl) override
    {
        events.push_back(L"closed " + manifestUrl);
        loaded.erase(manifestUrl);
    }
    StatusCode RemoveApp(const QEL::AppConfigUrl& url, const CommandLineInfo&) override
    {
        removals.push_back(url.GetUrl());
        return StatusCode::FailedToRemoveApp;
    }

    const std::filesystem::path& DataFolder() const { return m_data.Path(); }

    struct Report {
        std::shared_ptr<CorvaneApp> app;
        bool launched;
    };

    MasterConfig masterConfig;
    DesktopOwnerSettings desktopOwnerSettings;
    bool secure = true;
    CorvaneAppHost host;
    std::map<std::wstring, std::shared_ptr<CorvaneApp>> loaded;
    std::vector<std::shared_ptr<CorvaneApp>> queued;
    // "created <url>" when CreateApp hands an application back, "queued
    // <url>" when one is queued, "closed <url>" when one is reported closed
    // (and leaves the loaded ones), in order.
    std::vector<std::wstring> events;
    std::vector<Report> reports;
    // Application directory names ResolveAppDirectoryName resolves, and
    // the names it was asked for, in order.
    std::map<std::wstring, std::wstring> directoryNames;
    std::vector<std::wstring> resolvedNames;
    // "headline|url|details|error|support address" of each ReportError.
    std::vector<std::wstring> errorReports;
    // The manifest URL of each RemoveApp.
    std::vector<std::wstring> removals;

private:
    class TextLoader : public App::AppManifestLoader {
    public:
        explicit TextLoader(std::wstring text) : m_text(std::move(text)) { }
        util::ValueOrError<Data> Load(const GURL&) override { return Data{m_text, Insecure}; }

    private:
        std::wstring m_text;
    };

    static Base::CommandLine ProcessCommandLine(const std::vector<std::wstring>& switches)
    {
        Base::CommandLine::Tokens tokens{L"CorvaneQEL"};
        tokens.insert(tokens.end(), switches.begin(), switches.end());
        return Base::CommandLine::FromTokens(tokens);
    }

    TempFolder m_data;
    std::optional<ScopedAppLogIds> m_logIds{std::in_place, std::map<std::wstring, std::wstring>()};
    std::optional<ScopedRuntimeManager> m_runtimeManager{std::in_place, nullptr};
    ScopedTestingFactory m_fuzzyVersionMatcher{Utils::FuzzyVersionMatcherFactory::GetInstance(),
        [] { return std::make_unique<Utils::FuzzyVersionMatcherImpl>(); }};
    ScopedEnvironment m_environment;
    CommandLineInfo m_processCommandLine;
    std::shared_ptr<QEL::Models::QELCache> m_cache;
    std::unique_ptr<FileBasedRegistry> m_registry;
    Analytics::AnalyticsCollectorImpl m_collector;
    std::set<const CorvaneApp*> m_loading;
};

}  // namespace TestSupport
