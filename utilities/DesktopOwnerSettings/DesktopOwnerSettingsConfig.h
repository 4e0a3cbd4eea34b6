#pragma once

// The one holder of the administrator's desktop-owner settings. Until the
// settings are read it answers as with no document: nothing obtained, nothing
// listed, services on; the questions about the document say so in the log
// ("Not available: " and their name).

#include <memory>
#include <string>
#include <vector>

#include "DesktopOwnerSettings/DosReader.h"
#include "DesktopOwnerSettings/IDosRetriever.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Log/QelLog.h"

class AppSettingsManager;

namespace Analytics {
class AnalyticsCollector;
}

class DesktopOwnerSettingsConfig {
public:
    virtual ~DesktopOwnerSettingsConfig() = default;

    void Init(std::shared_ptr<AppSettingsManager> appSettingsManager,
        std::unique_ptr<DesktopOwnerSettings::IDosRetriever> retriever, Analytics::AnalyticsCollector* collector)
    {
        m_appSettingsManager = std::move(appSettingsManager);
        m_retriever = std::move(retriever);
        m_analyticsCollector = collector;
    }
    bool ParseDesktopOwnerSettings() { return true; }
    void UpdateKeys() { }
    // Whether a settings document was obtained.
    virtual bool DesktopOwnerFileExists() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::DesktopOwnerFileExists");
        return false;
    }
    // Whether the document has "applicationSettings".
    virtual bool ApplicationSettingsExists() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::ApplicationSettingsExists");
        return false;
    }
    // A copy of the document's "applicationSettings"; empty when absent.
    virtual Base::QelValue::Dict GetApplicationSettings() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::GetApplicationSettings");
        return {};
    }
    // A copy of the document's "services"; empty when absent.
    virtual Base::QelValue::List GetServices() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::GetServices");
        return {};
    }
    // The system applications of the chosen environment.
    virtual Base::QelValue::Dict GetSystemApps() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::GetSystemApps");
        return {};
    }
    // The compact JSON text of the document's "whitelist"; empty when absent.
    virtual std::wstring GetWhitelistJson() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::GetWhitelistJson");
        return {};
    }
    // The document's "trustedLegacyApps" match patterns, in order.
    virtual std::vector<std::wstring> GetTrustedLegacyApps() const
    {
        Log::NotAvailable("DesktopOwnerSettingsConfig::GetTrustedLegacyApps");
        return {};
    }
    std::wstring GetCorvaneProtocols() const { return {}; }
    virtual const DesktopOwnerSettings::DosReader* GetDosReader() const { return &m_dosReader; }
    // Whether applications may start the services their manifests list.
    virtual bool AreServicesEnabled() const { return true; }
    // The manifest URL the settings give for the service name; empty when
    // they give none.
    virtual std::wstring GetServiceManifestUrl(const std::wstring& /*serviceName*/) const { return {}; }

private:
    std::shared_ptr<AppSettingsManager> m_appSettingsManager;
    std::unique_ptr<DesktopOwnerSettings::IDosRetriever> m_retriever;
    Analytics::AnalyticsCollector* m_analyticsCollector = nullptr;
    DesktopOwnerSettings::DosReader m_dosReader;
};
