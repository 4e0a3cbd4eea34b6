#pragma once

// The one holder of the administrator's desktop-owner settings. Until the
// settings are read it answers as with no document: nothing obtained, nothing
// listed, services on.

#include <memory>
#include <string>

#include "DesktopOwnerSettings/DosReader.h"
#include "DesktopOwnerSettings/IDosRetriever.h"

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
    bool DesktopOwnerFileExists() const { return false; }
    bool ApplicationSettingsExists() const { return false; }
    std::wstring GetCorvaneProtocols() const { return {}; }
    const DesktopOwnerSettings::DosReader* GetDosReader() const { return &m_dosReader; }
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
